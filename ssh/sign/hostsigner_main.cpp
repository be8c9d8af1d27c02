// The signing run: privileged set-up, the configuration check, key loading,
// one request and its reply.
#include "ssh/sign/hostsigner_main.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/owners/owners.h"
#include "platform/program/long_options.h"
#include "ssh/common/sshlib.h"
#include "ssh/sign/client_config.h"
#include "ssh/sign/sign_request_check.h"

const char *const hostsigner_key_paths[HOSTSIGNER_NUM_KEYS] = {
    "/etc/ssh/ssh_host_dsa_key",   "/etc/ssh/ssh_host_ecdsa_key", "/etc/ssh/ssh_host_ed25519_key",
    "/etc/ssh/ssh_host_xmss_key", "/etc/ssh/ssh_host_rsa_key",
};
const char hostsigner_config_path[] = "/etc/ssh/ssh_config";

namespace {

// The helper takes no options of its own: its request comes on standard
// input.
const program_usage hostsigner_usage{
    "hostsigner",
    "usage: hostsigner\n"
    "  (run by the SSH client: one signing request on standard input, the signature on\n"
    "   standard output)\n",
    ""};

// Random bytes fed to libcrypto's generator besides its own seeding.
constexpr size_t RANDOM_SEED_BYTES = 1024;

// Everything the run holds, from start-up to the reply.
struct signer_state {
    malloc_owner<char> progname;
    unique_fd key_fd[HOSTSIGNER_NUM_KEYS];
    sshkey_owner keys[HOSTSIGNER_NUM_KEYS];
    passwd_owner pw;
    struct client_options options = {};

    signer_state() = default;
    signer_state(const signer_state &) = delete;
    signer_state &operator=(const signer_state &) = delete;
    ~signer_state() { free_client_options(&options); }
};

void set_up(signer_state *st)
{
    ssh_malloc_init();
    // Set up without the crypto library's configuration file: its first use
    // (seeding the generator, below) would otherwise read it.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    if (pledge("stdio rpath getpw dns id", nullptr) != 0)
        fatal("%s: pledge: %s", st->progname.get(), strerror(errno));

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
        st->key_fd[i].reset(open(hostsigner_key_paths[i], O_RDONLY | O_CLOEXEC));
        if (st->key_fd[i])
            found = 1;
    }

    struct passwd *pw = getpwuid(getuid());
    if (pw == nullptr)
        fatal("getpwuid failed");
    st->pw.reset(pwcopy(pw));
    permanently_set_uid(st->pw.get());

    seed_rng();

    init_client_options(&st->options);
    (void)load_config_file(hostsigner_config_path, st->pw.get(), "", "", &st->options, HOSTSIGNER_CONFIG_FLAGS);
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
        if (!st->key_fd[i])
            continue;
        struct sshkey *key = nullptr;
        int r = sshkey_load_private_type_fd(st->key_fd[i].get(), KEY_UNSPEC, nullptr, &key, nullptr);
        st->keys[i].reset(key);
        st->key_fd[i].reset();
        if (r != 0)
            debug("parse key %d: %s", i, ssh_err(r));
        else if (st->keys[i] != nullptr)
            found = 1;
    }
    if (!found)
        fatal("no hostkey found");

    if (pledge("stdio dns", nullptr) != 0)
        fatal("%s: pledge: %s", st->progname.get(), strerror(errno));
}

void handle_request(signer_state *st)
{
    const char *progname = st->progname.get();
    sshbuf_owner b(sshbuf_new());
    if (b == nullptr)
        fatal("%s: sshbuf_new failed", progname);
    if (ssh_msg_recv(STDIN_FILENO, b.get()) < 0)
        fatal("ssh_msg_recv failed");

    int r;
    uint8_t rver;
    if ((r = sshbuf_get_u8(b.get(), &rver)) != 0)
        fatal("%s: buffer error: %s", progname, ssh_err(r));
    if (rver != HOSTSIGNER_VERSION)
        fatal("bad version: received %d, expected %d", rver, HOSTSIGNER_VERSION);
    uint32_t ufd;
    if ((r = sshbuf_get_u32(b.get(), &ufd)) != 0)
        fatal("%s: buffer error: %s", progname, ssh_err(r));
    int fd = (int)ufd;
    if (fd < 2)
        fatal("bad fd");
    malloc_owner<char> host(get_local_name(fd));
    if (host == nullptr)
        fatal("cannot get local name for fd");
    malloc_owner<unsigned char> data;
    size_t dlen;
    if ((r = get_owned_string(b.get(), &data, &dlen)) != 0)
        fatal("%s: buffer error: %s", progname, ssh_err(r));

    struct sshkey *parsed;
    if (valid_request(st->pw.get(), host.get(), &parsed, data.get(), dlen) < 0)
        fatal("not a valid request");
    sshkey_owner key(parsed);
    host.reset();

    int slot = -1;
    for (int i = 0; i < HOSTSIGNER_NUM_KEYS && slot == -1; i++)
        if (st->keys[i] != nullptr && sshkey_equal_public(key.get(), st->keys[i].get()))
            slot = i;
    if (slot == -1) {
        char *fp = sshkey_fingerprint(key.get(), st->options.fingerprint_hash, SSH_FP_DEFAULT);
        if (fp == nullptr)
            fatal("%s: sshkey_fingerprint failed", progname);
        fatal("no matching hostkey found for key %s %s", sshkey_type(key.get()), fp);
    }

    unsigned char *sig;
    size_t slen;
    if ((r = sshkey_sign(st->keys[slot].get(), &sig, &slen, data.get(), dlen, nullptr, 0)) != 0)
        fatal("sshkey_sign failed: %s", ssh_err(r));
    malloc_owner<unsigned char> signature(sig);
    data.reset();
    key.reset();

    sshbuf_reset(b.get());
    if ((r = sshbuf_put_string(b.get(), signature.get(), slen)) != 0)
        fatal("%s: buffer error: %s", progname, ssh_err(r));
    if (ssh_msg_send(STDOUT_FILENO, HOSTSIGNER_VERSION, b.get()) == -1)
        fatal("ssh_msg_send failed");
}

} // namespace

int hostsigner_main(int argc, char **argv)
{
    // --help and --version answer before any privileged work: no file is
    // opened and the rights it was started with are not used.
    int status = take_long_options(argc, argv, hostsigner_usage, nullptr, 0);
    if (status != long_options_proceed)
        return status;

    signer_state st;
    st.progname.reset(ssh_get_progname(argc > 0 ? argv[0] : nullptr));
    set_up(&st);
    handle_request(&st);
    return 0;
}
