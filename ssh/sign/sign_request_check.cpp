// Validation of the data a client asks the helper to sign: a host-based
// user-authentication request for this host and this user.
#include "ssh/sign/sign_request_check.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/owners/owners.h"
#include "ssh/common/error_codes.h"
#include "ssh/common/log.h"
#include "ssh/common/owners.h"
#include "ssh/common/sshbuf.h"
#include "ssh/common/sshkey.h"

namespace {

// Session identifiers are SHA-1 or SHA-256 hashes.
constexpr size_t SESSION_ID_SHA1_LEN = 20;
constexpr size_t SESSION_ID_SHA256_LEN = 32;
constexpr uint8_t SSH2_MSG_USERAUTH_REQUEST = 50;

} // namespace

int check_request(const struct passwd *pw, const char *host, struct sshkey **ret, const unsigned char *data,
                  size_t datalen, int *buferr)
{
    if (ret != nullptr)
        *ret = nullptr;
    sshbuf_owner b(sshbuf_from(data, datalen));
    if (b == nullptr)
        fatal("%s: sshbuf_from failed", "valid_request");
    int fail = 0;
    int r;
    size_t len;
    malloc_owner<char> p;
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

    READ(get_owned_cstring(b.get(), &p));
    if (strcmp(p.get(), "ssh-connection") != 0)
        fail++;

    READ(get_owned_cstring(b.get(), &p));
    if (strcmp(p.get(), "hostbased") != 0)
        fail++;

    // Public key: its algorithm name and blob.
    malloc_owner<char> pkalg;
    malloc_owner<unsigned char> pkblob;
    size_t blen;
    READ(get_owned_cstring(b.get(), &pkalg));
    READ(get_owned_string(b.get(), &pkblob, &blen));
    sshkey_owner key;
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
    READ(get_owned_cstring(b.get(), &p, &len));
    debug2("%s: check expect chost %s got %s", "valid_request", host, p.get());
    size_t hostlen = strlen(host);
    if (len != hostlen + 1 || p.get()[len - 1] != '.' || strncasecmp(host, p.get(), hostlen) != 0)
        fail++;

    // Client user name.
    READ(get_owned_cstring(b.get(), &p));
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
