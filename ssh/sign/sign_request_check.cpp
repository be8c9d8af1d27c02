// Validation of the data a client asks the helper to sign: a host-based
// user-authentication request for this host and this user.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ssh/common/log.h"
#include "ssh/common/sshbuf.h"
#include "ssh/common/ssherr.h"
#include "ssh/common/sshkey.h"
#include "ssh/sign/hostsigner.h"

namespace {

// Session identifiers are SHA-1 or SHA-256 hashes.
constexpr size_t SESSION_ID_SHA1_LEN = 20;
constexpr size_t SESSION_ID_SHA256_LEN = 32;
constexpr uint8_t SSH2_MSG_USERAUTH_REQUEST = 50;

struct buf_deleter {
    void operator()(struct sshbuf *b) const { sshbuf_free(b); }
};
struct free_deleter {
    void operator()(void *p) const { free(p); }
};
struct key_deleter {
    void operator()(struct sshkey *k) const { sshkey_free(k); }
};
using owned_text = std::unique_ptr<char, free_deleter>;

// Reads one text field; 0 or a buffer error code.
int get_text(struct sshbuf *b, owned_text *out, size_t *lenp = nullptr)
{
    char *p = nullptr;
    int r = sshbuf_get_cstring(b, &p, lenp);
    out->reset(p);
    return r;
}

} // namespace

int check_request(const struct passwd *pw, const char *host, struct sshkey **ret, const unsigned char *data,
                  size_t datalen, int *buferr)
{
    if (ret != nullptr)
        *ret = nullptr;
    std::unique_ptr<struct sshbuf, buf_deleter> b(sshbuf_from(data, datalen));
    if (b == nullptr)
        fatal("%s: sshbuf_from failed", "valid_request");
    int fail = 0;
    int r;
    size_t len;
    owned_text p;
#define READ(expr)                                                                                                     \
    do {                                                                                                               \
        if ((r = (expr)) != 0) {                                                                                       \
            *buferr = r;                                                                                               \
            return -2;                                                                                                 \
        }                                                                                                              \
    } while (0)

    // Session identifier.
    READ(sshbuf_get_string(b.get(), nullptr, &len));
    if (len != SESSION_ID_SHA1_LEN && len != SESSION_ID_SHA256_LEN)
        fail++;

    uint8_t type;
    READ(sshbuf_get_u8(b.get(), &type));
    if (type != SSH2_MSG_USERAUTH_REQUEST)
        fail++;

    // Server user: not checked.
    READ(sshbuf_get_string(b.get(), nullptr, nullptr));

    READ(get_text(b.get(), &p));
    if (strcmp(p.get(), "ssh-connection") != 0)
        fail++;

    READ(get_text(b.get(), &p));
    if (strcmp(p.get(), "hostbased") != 0)
        fail++;

    // Public key: its algorithm name and blob.
    owned_text pkalg;
    unsigned char *blob = nullptr;
    size_t blen;
    READ(get_text(b.get(), &pkalg));
    r = sshbuf_get_string(b.get(), &blob, &blen);
    std::unique_ptr<unsigned char, free_deleter> pkblob(blob);
    READ(r);
    std::unique_ptr<struct sshkey, key_deleter> key;
    int pktype = sshkey_type_from_name(pkalg.get());
    struct sshkey *parsed = nullptr;
    if (pktype == KEY_UNSPEC) {
        fail++;
    } else if ((r = sshkey_from_blob(pkblob.get(), blen, &parsed)) != 0) {
        error("%s: bad key blob: %s", "valid_request", ssh_err(r));
        fail++;
    } else {
        key.reset(parsed);
        if (key->type != pktype)
            fail++;
    }

    // Client host name: the local name followed by one dot.
    READ(get_text(b.get(), &p, &len));
    debug2("%s: check expect chost %s got %s", "valid_request", host, p.get());
    size_t hostlen = strlen(host);
    if (len != hostlen + 1 || p.get()[len - 1] != '.' || strncasecmp(host, p.get(), hostlen) != 0)
        fail++;

    // Client user name.
    READ(get_text(b.get(), &p));
    if (strcmp(pw->pw_name, p.get()) != 0)
        fail++;
#undef READ

    // Nothing may follow.
    if (sshbuf_len(b.get()) != 0)
        fail++;

    debug3("%s: fail %d", "valid_request", fail);
    if (fail != 0)
        return -1;
    if (ret != nullptr)
        *ret = key.release();
    return 0;
}

int valid_request(const struct passwd *pw, const char *host, struct sshkey **ret, const unsigned char *data,
                  size_t datalen)
{
    int buferr = 0;
    int r = check_request(pw, host, ret, data, datalen, &buferr);
    if (r == -2)
        fatal("%s: buffer error: %s", "valid_request", ssh_err(buferr));
    return r;
}
