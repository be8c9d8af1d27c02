// The signing run: privileged set-up, the configuration check, key loading,
// one request and its reply.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "ssh/common/sshlib.h"
#include "ssh/sign/hostsigner.h"
#include "ssh/sign/readconf.h"

const char *const hostsigner_key_paths[HOSTSIGNER_NUM_KEYS] = {
    "/etc/ssh/ssh_host_dsa_key",   "/etc/ssh/ssh_host_ecdsa_key", "/etc/ssh/ssh_host_ed25519_key",
    "/etc/ssh/ssh_host_xmss_key", "/etc/ssh/ssh_host_rsa_key",
};
const char hostsigner_config_path[] = "/etc/ssh/ssh_config";

namespace {

// Random bytes fed to libcrypto's generator besides its own seeding.
constexpr size_t RANDOM_SEED_BYTES = 1024;

// Everything the run holds; it lives until the process exits.
struct signer_state {
    const char *progname = nullptr;
    int key_fd[HOSTSIGNER_NUM_KEYS] = {};
    struct sshkey *keys[HOSTSIGNER_NUM_KEYS] = {};
    struct passwd *pw = nullptr;
    struct client_options options = {};
};

void set_up(signer_state *st)
{
    ssh_malloc_init();
    // Set up without the crypto library's configuration file: its first use
    // (seeding the generator, below) would otherwise read it.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    if (pledge("stdio rpath getpw dns id", nullptr) != 0)
        fatal("%s: pledge: %s", st->progname, strerror(errno));

    // Standard input and output must be open; standard error is made so.
    int fd = open("/dev/null", O_RDWR);
    if (fd < 2)
        exit(1);
    if (fd > 2)
        close(fd);

    // Opened while privileged: from here on only these descriptors reach
    // the host keys.
    int found = 0;
    for (int i = 0; i < HOSTSIGNER_NUM_KEYS; i++) {
        st->key_fd[i] = open(hostsigner_key_paths[i], O_RDONLY | O_CLOEXEC);
        if (st->key_fd[i] != -1)
            found = 1;
    }

    struct passwd *pw = getpwuid(getuid());
    if (pw == nullptr)
        fatal("getpwuid failed");
    st->pw = pwcopy(pw);
    permanently_set_uid(st->pw);

    seed_rng();

    init_client_options(&st->options);
    (void)load_config_file(hostsigner_config_path, st->pw, "", "", &st->options, 0);
    fill_default_options(&st->options);
    if (st->options.enable_hostsigner != 1)
        fatal("hostsigner not enabled in %s", hostsigner_config_path);

    if (!found)
        fatal("could not open any host key");

    OPENSSL_add_all_algorithms_noconf();
    unsigned char rnd[RANDOM_SEED_BYTES];
    arc4random_buf(rnd, sizeof(rnd));
    RAND_seed(rnd, sizeof(rnd));
    explicit_bzero(rnd, sizeof(rnd));

    found = 0;
    for (int i = 0; i < HOSTSIGNER_NUM_KEYS; i++) {
        if (st->key_fd[i] == -1)
            continue;
        int r = sshkey_load_private_type_fd(st->key_fd[i], KEY_UNSPEC, nullptr, &st->keys[i], nullptr);
        close(st->key_fd[i]);
        st->key_fd[i] = -1;
        if (r != 0)
            debug("parse key %d: %s", i, ssh_err(r));
        else if (st->keys[i] != nullptr)
            found = 1;
    }
    if (!found)
        fatal("no hostkey found");

    if (pledge("stdio dns", nullptr) != 0)
        fatal("%s: pledge: %s", st->progname, strerror(errno));
}

void handle_request(signer_state *st)
{
    struct sshbuf *b = sshbuf_new();
    if (b == nullptr)
        fatal("%s: sshbuf_new failed", st->progname);
    if (ssh_msg_recv(STDIN_FILENO, b) < 0)
        fatal("ssh_msg_recv failed");

    int r;
    uint8_t rver;
    if ((r = sshbuf_get_u8(b, &rver)) != 0)
        fatal("%s: buffer error: %s", st->progname, ssh_err(r));
    if (rver != HOSTSIGNER_VERSION)
        fatal("bad version: received %d, expected %d", rver, HOSTSIGNER_VERSION);
    uint32_t ufd;
    if ((r = sshbuf_get_u32(b, &ufd)) != 0)
        fatal("%s: buffer error: %s", st->progname, ssh_err(r));
    int fd = (int)ufd;
    if (fd < 2)
        fatal("bad fd");
    char *host = get_local_name(fd);
    if (host == nullptr)
        fatal("cannot get local name for fd");
    unsigned char *data;
    size_t dlen;
    if ((r = sshbuf_get_string(b, &data, &dlen)) != 0)
        fatal("%s: buffer error: %s", st->progname, ssh_err(r));

    struct sshkey *key;
    if (valid_request(st->pw, host, &key, data, dlen) < 0)
        fatal("not a valid request");
    free(host);

    int slot = -1;
    for (int i = 0; i < HOSTSIGNER_NUM_KEYS && slot == -1; i++)
        if (st->keys[i] != nullptr && sshkey_equal_public(key, st->keys[i]))
            slot = i;
    if (slot == -1) {
        char *fp = sshkey_fingerprint(key, st->options.fingerprint_hash, SSH_FP_DEFAULT);
        if (fp == nullptr)
            fatal("%s: sshkey_fingerprint failed", st->progname);
        fatal("no matching hostkey found for key %s %s", sshkey_type(key), fp);
    }

    unsigned char *signature;
    size_t slen;
    if ((r = sshkey_sign(st->keys[slot], &signature, &slen, data, dlen, nullptr, 0)) != 0)
        fatal("sshkey_sign failed: %s", ssh_err(r));
    free(data);
    sshkey_free(key);

    sshbuf_reset(b);
    if ((r = sshbuf_put_string(b, signature, slen)) != 0)
        fatal("%s: buffer error: %s", st->progname, ssh_err(r));
    if (ssh_msg_send(STDOUT_FILENO, HOSTSIGNER_VERSION, b) == -1)
        fatal("ssh_msg_send failed");
    free(signature);
    sshbuf_free(b);
}

} // namespace

int hostsigner_main(const char *argv0)
{
    static signer_state st;
    st.progname = ssh_get_progname(argv0);
    set_up(&st);
    handle_request(&st);
    return 0;
}
