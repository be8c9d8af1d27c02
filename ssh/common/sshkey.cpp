// Key objects: type names, equality, public-key blobs and fingerprints.
#include "ssh/common/sshkey.h"
#include "ssh/common/wire_names.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include <openssl/bn.h>
#include <openssl/obj_mac.h>

#include "ssh/common/digest.h"
#include "ssh/common/sshbuf.h"
#include "ssh/common/sshkey_internal.h"

namespace {

// Wire names of key and signature types as peers send and configure them.
struct KeyType {
    const char *name;
    const char *shortname;
    int type;
    int nid;      // ECDSA curve
    int cert;     // a certificate type
    int sigonly;  // a signature algorithm name, not a key blob name
};

const KeyType keytypes[] = {
    {"ssh-ed25519", "ED25519", KEY_ED25519, 0, 0, 0},
    {"ssh-rsa", "RSA", KEY_RSA, 0, 0, 0},
    {"rsa-sha2-256", "RSA", KEY_RSA, 0, 0, 1},
    {"rsa-sha2-512", "RSA", KEY_RSA, 0, 0, 1},
    {"ssh-dss", "DSA", KEY_DSA, 0, 0, 0},
    {"ecdsa-sha2-nistp256", "ECDSA", KEY_ECDSA, NID_X9_62_prime256v1, 0, 0},
    {"ecdsa-sha2-nistp384", "ECDSA", KEY_ECDSA, NID_secp384r1, 0, 0},
    {"ecdsa-sha2-nistp521", "ECDSA", KEY_ECDSA, NID_secp521r1, 0, 0},
    {"sk-ecdsa-sha2-nistp256" SSH_EXT_SUFFIX, "ECDSA-SK", KEY_ECDSA_SK, NID_X9_62_prime256v1, 0, 0},
    {"sk-ssh-ed25519" SSH_EXT_SUFFIX, "ED25519-SK", KEY_ED25519_SK, 0, 0, 0},
    {"ssh-ed25519-cert-v01" SSH_EXT_SUFFIX, "ED25519-CERT", KEY_ED25519_CERT, 0, 1, 0},
    {"ssh-rsa-cert-v01" SSH_EXT_SUFFIX, "RSA-CERT", KEY_RSA_CERT, 0, 1, 0},
    {"rsa-sha2-256-cert-v01" SSH_EXT_SUFFIX, "RSA-CERT", KEY_RSA_CERT, 0, 1, 1},
    {"rsa-sha2-512-cert-v01" SSH_EXT_SUFFIX, "RSA-CERT", KEY_RSA_CERT, 0, 1, 1},
    {"ssh-dss-cert-v01" SSH_EXT_SUFFIX, "DSA-CERT", KEY_DSA_CERT, 0, 1, 0},
    {"ecdsa-sha2-nistp256-cert-v01" SSH_EXT_SUFFIX, "ECDSA-CERT", KEY_ECDSA_CERT, NID_X9_62_prime256v1, 1, 0},
    {"ecdsa-sha2-nistp384-cert-v01" SSH_EXT_SUFFIX, "ECDSA-CERT", KEY_ECDSA_CERT, NID_secp384r1, 1, 0},
    {"ecdsa-sha2-nistp521-cert-v01" SSH_EXT_SUFFIX, "ECDSA-CERT", KEY_ECDSA_CERT, NID_secp521r1, 1, 0},
    {"sk-ecdsa-sha2-nistp256-cert-v01" SSH_EXT_SUFFIX, "ECDSA-SK-CERT", KEY_ECDSA_SK_CERT, NID_X9_62_prime256v1, 1, 0},
    {"sk-ssh-ed25519-cert-v01" SSH_EXT_SUFFIX, "ED25519-SK-CERT", KEY_ED25519_SK_CERT, 0, 1, 0},
};

const KeyType *keytype_of(int type, int nid)
{
    for (const auto &kt : keytypes) {
        if (kt.type != type || kt.sigonly)
            continue;
        if ((type == KEY_ECDSA || type == KEY_ECDSA_CERT) && kt.nid != nid)
            continue;
        return &kt;
    }
    return nullptr;
}

int bn_cmp_null(const BIGNUM *a, const BIGNUM *b)
{
    return a != nullptr && b != nullptr && BN_cmp(a, b) == 0;
}

} // namespace

const char *sshkey_names_table_name(size_t i, int *type, int *cert, int *sigonly)
{
    if (i >= sizeof(keytypes) / sizeof(keytypes[0]))
        return nullptr;
    *type = keytypes[i].type;
    *cert = keytypes[i].cert;
    *sigonly = keytypes[i].sigonly;
    return keytypes[i].name;
}

struct sshkey *sshkey_new(int type)
{
    auto *k = static_cast<struct sshkey *>(calloc(1, sizeof(struct sshkey)));
    if (k == nullptr)
        return nullptr;
    k->type = type;
    k->ecdsa_nid = -1;
    return k;
}

void sshkey_free(struct sshkey *k)
{
    if (k == nullptr)
        return;
    RSA_free(k->rsa);
    DSA_free(k->dsa);
    EC_KEY_free(k->ecdsa);
    if (k->ed25519_pk != nullptr)
        free(k->ed25519_pk);
    EVP_PKEY_free(k->ed25519_sk);
    free(k);
}

const char *sshkey_type(const struct sshkey *k)
{
    if (k == nullptr)
        return "unknown";
    const KeyType *kt = keytype_of(k->type, k->ecdsa_nid);
    if (kt == nullptr && (k->type == KEY_ECDSA || k->type == KEY_ECDSA_CERT))
        return k->type == KEY_ECDSA ? "ECDSA" : "ECDSA-CERT";
    return kt == nullptr ? "unknown" : kt->shortname;
}

const char *sshkey_ssh_name(const struct sshkey *k)
{
    if (k == nullptr)
        return "unknown";
    const KeyType *kt = keytype_of(k->type, k->ecdsa_nid);
    return kt == nullptr ? "unknown" : kt->name;
}

int sshkey_type_from_name(const char *name)
{
    if (name == nullptr)
        return KEY_UNSPEC;
    for (const auto &kt : keytypes)
        if (strcmp(name, kt.name) == 0 || (!kt.cert && strcasecmp(name, kt.shortname) == 0))
            return kt.type;
    return KEY_UNSPEC;
}

int sshkey_ecdsa_nid_from_name(const char *name)
{
    if (name == nullptr)
        return -1;
    for (const auto &kt : keytypes)
        if ((kt.type == KEY_ECDSA || kt.type == KEY_ECDSA_CERT) && strcmp(name, kt.name) == 0)
            return kt.nid;
    return -1;
}

const char *sshkey_curve_nid_to_name(int nid)
{
    switch (nid) {
    case NID_X9_62_prime256v1: return "nistp256";
    case NID_secp384r1: return "nistp384";
    case NID_secp521r1: return "nistp521";
    default: return nullptr;
    }
}

int sshkey_curve_name_to_nid(const char *name)
{
    if (name == nullptr)
        return -1;
    if (strcmp(name, "nistp256") == 0)
        return NID_X9_62_prime256v1;
    if (strcmp(name, "nistp384") == 0)
        return NID_secp384r1;
    if (strcmp(name, "nistp521") == 0)
        return NID_secp521r1;
    return -1;
}

unsigned sshkey_size(const struct sshkey *k)
{
    if (k == nullptr)
        return 0;
    switch (k->type) {
    case KEY_RSA:
        if (k->rsa != nullptr && RSA_get0_n(k->rsa) != nullptr)
            return (unsigned)BN_num_bits(RSA_get0_n(k->rsa));
        return 0;
    case KEY_DSA:
        return k->dsa != nullptr && DSA_get0_p(k->dsa) != nullptr ? (unsigned)BN_num_bits(DSA_get0_p(k->dsa)) : 0;
    case KEY_ECDSA:
        switch (k->ecdsa_nid) {
        case NID_X9_62_prime256v1: return 256;
        case NID_secp384r1: return 384;
        case NID_secp521r1: return 521;
        default: return 0;
        }
    case KEY_ED25519: return 256;
    default: return 0;
    }
}

int sshkey_is_private(const struct sshkey *k)
{
    if (k == nullptr)
        return 0;
    switch (k->type) {
    case KEY_RSA:
        return k->rsa != nullptr && ((k->flags & SSHKEY_FLAG_EXT) != 0 || RSA_get0_d(k->rsa) != nullptr);
    case KEY_DSA: return k->dsa != nullptr && DSA_get0_priv_key(k->dsa) != nullptr;
    case KEY_ECDSA: return k->ecdsa != nullptr && EC_KEY_get0_private_key(k->ecdsa) != nullptr;
    case KEY_ED25519: return k->ed25519_sk != nullptr;
    default: return 0;
    }
}

int sshkey_equal_public(const struct sshkey *a, const struct sshkey *b)
{
    if (a == nullptr || b == nullptr || a->type != b->type)
        return 0;
    switch (a->type) {
    case KEY_RSA:
        return a->rsa != nullptr && b->rsa != nullptr && bn_cmp_null(RSA_get0_e(a->rsa), RSA_get0_e(b->rsa)) &&
               bn_cmp_null(RSA_get0_n(a->rsa), RSA_get0_n(b->rsa));
    case KEY_DSA:
        return a->dsa != nullptr && b->dsa != nullptr && bn_cmp_null(DSA_get0_p(a->dsa), DSA_get0_p(b->dsa)) &&
               bn_cmp_null(DSA_get0_q(a->dsa), DSA_get0_q(b->dsa)) &&
               bn_cmp_null(DSA_get0_g(a->dsa), DSA_get0_g(b->dsa)) &&
               bn_cmp_null(DSA_get0_pub_key(a->dsa), DSA_get0_pub_key(b->dsa));
    case KEY_ECDSA: {
        if (a->ecdsa == nullptr || b->ecdsa == nullptr || a->ecdsa_nid != b->ecdsa_nid)
            return 0;
        const EC_POINT *pa = EC_KEY_get0_public_key(a->ecdsa), *pb = EC_KEY_get0_public_key(b->ecdsa);
        if (pa == nullptr || pb == nullptr)
            return 0;
        return EC_POINT_cmp(EC_KEY_get0_group(a->ecdsa), pa, pb, nullptr) == 0;
    }
    case KEY_ED25519:
        return a->ed25519_pk != nullptr && b->ed25519_pk != nullptr &&
               memcmp(a->ed25519_pk, b->ed25519_pk, ED25519_PK_SZ) == 0;
    default: return 0;
    }
}

int sshkey_equal(const struct sshkey *a, const struct sshkey *b)
{
    return sshkey_equal_public(a, b);
}

int sshkey_putb(const struct sshkey *k, struct sshbuf *b)
{
    if (k == nullptr || b == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    struct sshbuf *tmp = sshbuf_new();
    if (tmp == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    int r = SSH_ERR_KEY_TYPE_UNKNOWN;
    const char *name = sshkey_ssh_name(k);
    switch (k->type) {
    case KEY_RSA:
        if (k->rsa == nullptr || RSA_get0_n(k->rsa) == nullptr || RSA_get0_e(k->rsa) == nullptr) {
            r = SSH_ERR_INVALID_ARGUMENT;
            break;
        }
        if ((r = sshbuf_put_cstring(tmp, name)) != 0 || (r = sshbuf_put_bignum2(tmp, RSA_get0_e(k->rsa))) != 0 ||
            (r = sshbuf_put_bignum2(tmp, RSA_get0_n(k->rsa))) != 0)
            break;
        break;
    case KEY_DSA:
        if (k->dsa == nullptr || DSA_get0_pub_key(k->dsa) == nullptr) {
            r = SSH_ERR_INVALID_ARGUMENT;
            break;
        }
        if ((r = sshbuf_put_cstring(tmp, name)) != 0 || (r = sshbuf_put_bignum2(tmp, DSA_get0_p(k->dsa))) != 0 ||
            (r = sshbuf_put_bignum2(tmp, DSA_get0_q(k->dsa))) != 0 ||
            (r = sshbuf_put_bignum2(tmp, DSA_get0_g(k->dsa))) != 0 ||
            (r = sshbuf_put_bignum2(tmp, DSA_get0_pub_key(k->dsa))) != 0)
            break;
        break;
    case KEY_ECDSA:
        if (k->ecdsa == nullptr || EC_KEY_get0_public_key(k->ecdsa) == nullptr ||
            sshkey_curve_nid_to_name(k->ecdsa_nid) == nullptr) {
            r = SSH_ERR_INVALID_ARGUMENT;
            break;
        }
        if ((r = sshbuf_put_cstring(tmp, name)) != 0 ||
            (r = sshbuf_put_cstring(tmp, sshkey_curve_nid_to_name(k->ecdsa_nid))) != 0 ||
            (r = sshbuf_put_ec_point(tmp, EC_KEY_get0_public_key(k->ecdsa), EC_KEY_get0_group(k->ecdsa))) != 0)
            break;
        break;
    case KEY_ED25519:
        if (k->ed25519_pk == nullptr) {
            r = SSH_ERR_INVALID_ARGUMENT;
            break;
        }
        if ((r = sshbuf_put_cstring(tmp, name)) != 0 || (r = sshbuf_put_string(tmp, k->ed25519_pk, ED25519_PK_SZ)) != 0)
            break;
        break;
    default: break;
    }
    if (r == 0)
        r = sshbuf_putb(b, tmp);
    sshbuf_free(tmp);
    return r;
}

int sshkey_puts(const struct sshkey *k, struct sshbuf *b)
{
    struct sshbuf *tmp = sshbuf_new();
    if (tmp == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    int r = sshkey_putb(k, tmp);
    if (r == 0)
        r = sshbuf_put_stringb(b, tmp);
    sshbuf_free(tmp);
    return r;
}

int sshkey_to_blob(const struct sshkey *k, unsigned char **blobp, size_t *lenp)
{
    if (blobp != nullptr)
        *blobp = nullptr;
    if (lenp != nullptr)
        *lenp = 0;
    struct sshbuf *b = sshbuf_new();
    if (b == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    int r = sshkey_putb(k, b);
    if (r == 0 && blobp != nullptr) {
        size_t len = sshbuf_len(b);
        auto *copy = static_cast<unsigned char *>(malloc(len));
        if (copy == nullptr) {
            r = SSH_ERR_ALLOC_FAIL;
        } else {
            memcpy(copy, sshbuf_ptr(b), len);
            *blobp = copy;
        }
    }
    if (r == 0 && lenp != nullptr)
        *lenp = sshbuf_len(b);
    sshbuf_free(b);
    return r;
}

int sshkey_from_blob(const unsigned char *blob, size_t len, struct sshkey **keyp)
{
    if (keyp != nullptr)
        *keyp = nullptr;
    struct sshbuf *b = sshbuf_from(blob, len);
    if (b == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    int r = sshkey_fromb(b, keyp);
    sshbuf_free(b);
    return r;
}

int sshkey_froms(struct sshbuf *b, struct sshkey **keyp)
{
    const unsigned char *blob;
    size_t len;
    if (keyp != nullptr)
        *keyp = nullptr;
    int r = sshbuf_peek_string_direct(b, &blob, &len);
    if (r != 0)
        return r;
    if ((r = sshkey_from_blob(blob, len, keyp)) != 0)
        return r;
    return sshbuf_consume(b, len + 4);
}

int sshkey_fromb(struct sshbuf *b, struct sshkey **keyp)
{
    if (keyp != nullptr)
        *keyp = nullptr;
    if (b == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    struct sshbuf *copy = sshbuf_fromb(b);  // parse a view: a failure consumes nothing
    if (copy == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    char *name = nullptr;
    struct sshkey *k = nullptr;
    int r = sshbuf_get_cstring(copy, &name, nullptr);
    if (r == 0)
        r = sshkey_parse_public_body(copy, name, &k);
    if (r == 0 && sshbuf_len(copy) != 0)
        r = SSH_ERR_UNEXPECTED_TRAILING_DATA;
    if (r == 0)
        r = sshbuf_consume(b, sshbuf_len(b));
    free(name);
    sshbuf_free(copy);
    if (r != 0) {
        sshkey_free(k);
        return r;
    }
    if (keyp != nullptr)
        *keyp = k;
    else
        sshkey_free(k);
    return 0;
}

int sshkey_fingerprint_raw(const struct sshkey *k, int dgst_alg, unsigned char **retp, size_t *lenp)
{
    if (retp != nullptr)
        *retp = nullptr;
    if (lenp != nullptr)
        *lenp = 0;
    size_t dlen = ssh_digest_bytes(dgst_alg);
    if (dlen == 0)
        return SSH_ERR_INVALID_ARGUMENT;
    unsigned char *blob;
    size_t blen;
    int r = sshkey_to_blob(k, &blob, &blen);
    if (r != 0)
        return r;
    auto *ret = static_cast<unsigned char *>(malloc(SSH_DIGEST_MAX_LENGTH));
    if (ret == nullptr) {
        free(blob);
        return SSH_ERR_ALLOC_FAIL;
    }
    r = ssh_digest_memory(dgst_alg, blob, blen, ret, SSH_DIGEST_MAX_LENGTH);
    free(blob);
    if (r != 0) {
        free(ret);
        return r;
    }
    if (retp != nullptr)
        *retp = ret;
    else
        free(ret);
    if (lenp != nullptr)
        *lenp = dlen;
    return 0;
}

namespace {

char *fingerprint_hex(const char *alg, const unsigned char *raw, size_t len)
{
    size_t rlen = strlen(alg) + 1 + len * 3 + 1;
    auto *ret = static_cast<char *>(malloc(rlen));
    if (ret == nullptr)
        return nullptr;
    size_t o = (size_t)snprintf(ret, rlen, "%s:", alg);
    for (size_t i = 0; i < len; i++)
        o += (size_t)snprintf(ret + o, rlen - o, i == 0 ? "%02x" : ":%02x", raw[i]);
    return ret;
}

char *fingerprint_b64(const char *alg, const unsigned char *raw, size_t len)
{
    char *b64 = sshbuf_b64_encode(raw, len, 0);
    if (b64 == nullptr)
        return nullptr;
    size_t rlen = strlen(alg) + 1 + strlen(b64) + 1;
    auto *ret = static_cast<char *>(malloc(rlen));
    if (ret != nullptr)
        snprintf(ret, rlen, "%s:%s", alg, b64);
    free(b64);
    return ret;
}

// The "bubble babble" encoding: alternating consonants and vowels, five
// letters per two bytes, with a checksum seed carried along.
char *fingerprint_bubblebabble(const unsigned char *raw, size_t len)
{
    static const char vowels[] = "aeiouy";
    static const char consonants[] = "bcdfghklmnprstvzx";
    size_t rounds = len / 2 + 1;
    auto *ret = static_cast<char *>(calloc(rounds, 6 + 1));
    if (ret == nullptr)
        return nullptr;
    size_t j = 0;
    unsigned seed = 1;
    ret[j++] = 'x';
    for (size_t i = 0; i < rounds; i++) {
        if (i + 1 < rounds || len % 2 != 0) {
            unsigned b1 = raw[2 * i];
            ret[j++] = vowels[(((b1 >> 6) & 3) + seed) % 6];
            ret[j++] = consonants[(b1 >> 2) & 15];
            ret[j++] = vowels[((b1 & 3) + seed / 6) % 6];
            if (i + 1 < rounds) {
                unsigned b2 = raw[2 * i + 1];
                ret[j++] = consonants[(b2 >> 4) & 15];
                ret[j++] = '-';
                ret[j++] = consonants[b2 & 15];
                seed = (seed * 5 + b1 * 7 + b2) % 36;
            }
        } else {
            ret[j++] = vowels[seed % 6];
            ret[j++] = consonants[16];
            ret[j++] = vowels[seed / 6];
        }
    }
    ret[j++] = 'x';
    ret[j] = '\0';
    return ret;
}

} // namespace

char *sshkey_fingerprint(const struct sshkey *k, int dgst_alg, int dgst_rep)
{
    unsigned char *raw;
    size_t len;
    if (sshkey_fingerprint_raw(k, dgst_alg, &raw, &len) != 0)
        return nullptr;
    const char *alg = ssh_digest_alg_name(dgst_alg);
    char *ret = nullptr;
    switch (dgst_rep) {
    case SSH_FP_DEFAULT:
        ret = dgst_alg == SSH_DIGEST_MD5 ? fingerprint_hex(alg, raw, len) : fingerprint_b64(alg, raw, len);
        break;
    case SSH_FP_HEX: ret = fingerprint_hex(alg, raw, len); break;
    case SSH_FP_BASE64: ret = fingerprint_b64(alg, raw, len); break;
    case SSH_FP_BUBBLEBABBLE: ret = fingerprint_bubblebabble(raw, len); break;
    default: break;
    }
    free(raw);
    return ret;
}
