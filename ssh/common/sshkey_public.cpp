// Parsing public-key blobs and checking key values.
#include <cstdlib>
#include <cstring>

#include <openssl/bn.h>
#include <openssl/err.h>

#include "ssh/common/sshbuf.h"
#include "ssh/common/sshkey.h"
#include "ssh/common/sshkey_internal.h"

namespace {

// Largest EC point accepted (uncompressed nistp521 is 133 bytes).
constexpr size_t SSHBUF_MAX_ECPOINT = (528 * 2 / 8) + 1;
// Largest DSA modulus accepted, in bits.
constexpr int DSA_MAX_MODULUS_BITS = 10000;

} // namespace

int sshkey_check_rsa_length(const RSA *rsa)
{
    const BIGNUM *n = RSA_get0_n(rsa);
    if (n == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    int bits = BN_num_bits(n);
    if (bits < SSH_RSA_MINIMUM_MODULUS_SIZE || bits > SSHBUF_MAX_BIGNUM_BITS)
        return SSH_ERR_KEY_LENGTH;
    return 0;
}

int sshkey_check_dsa(const DSA *dsa)
{
    const BIGNUM *p = DSA_get0_p(dsa), *q = DSA_get0_q(dsa), *g = DSA_get0_g(dsa);
    if (p == nullptr || q == nullptr || g == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    // Signatures carry 160-bit r and s.
    if (BN_num_bits(q) != 160 || BN_num_bits(p) < 1024 || BN_num_bits(p) > DSA_MAX_MODULUS_BITS)
        return SSH_ERR_KEY_LENGTH;
    return 0;
}

int sshbuf_put_ec_point(struct sshbuf *b, const EC_POINT *p, const EC_GROUP *g)
{
    unsigned char d[SSHBUF_MAX_ECPOINT];
    size_t len = EC_POINT_point2oct(g, p, POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, nullptr);
    if (len == 0 || len > sizeof(d))
        return SSH_ERR_INVALID_ARGUMENT;
    if (EC_POINT_point2oct(g, p, POINT_CONVERSION_UNCOMPRESSED, d, len, nullptr) != len)
        return SSH_ERR_LIBCRYPTO_ERROR;
    return sshbuf_put_string(b, d, len);
}

int sshbuf_get_ec_public(struct sshbuf *b, int nid, EC_KEY **keyp)
{
    const unsigned char *d;
    size_t len;
    *keyp = nullptr;
    int r = sshbuf_peek_string_direct(b, &d, &len);
    if (r != 0)
        return r;
    if (len > SSHBUF_MAX_ECPOINT)
        return SSH_ERR_ECPOINT_TOO_LARGE;
    // Only uncompressed points.
    if (len == 0 || d[0] != POINT_CONVERSION_UNCOMPRESSED)
        return SSH_ERR_INVALID_FORMAT;
    EC_KEY *key = EC_KEY_new_by_curve_name(nid);
    if (key == nullptr)
        return SSH_ERR_EC_CURVE_INVALID;
    const EC_GROUP *g = EC_KEY_get0_group(key);
    EC_POINT *q = EC_POINT_new(g);
    r = SSH_ERR_ALLOC_FAIL;
    if (q != nullptr) {
        r = SSH_ERR_KEY_INVALID;
        // oct2point refuses points off the curve; check_key also refuses the
        // point at infinity and points outside the group's order.
        if (EC_POINT_oct2point(g, q, d, len, nullptr) == 1 && !EC_POINT_is_at_infinity(g, q) &&
            EC_KEY_set_public_key(key, q) == 1 && EC_KEY_check_key(key) == 1)
            r = 0;
        EC_POINT_free(q);
    }
    if (r == 0)
        r = sshbuf_consume(b, len + 4);
    if (r != 0) {
        ERR_clear_error();
        EC_KEY_free(key);
        return r;
    }
    *keyp = key;
    return 0;
}

int sshkey_ec_validate_private(const EC_KEY *key)
{
    const BIGNUM *priv = EC_KEY_get0_private_key(key);
    const BIGNUM *order = EC_GROUP_get0_order(EC_KEY_get0_group(key));
    if (priv == nullptr || order == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    // A private scalar must be well inside (1, order - 1); a tiny one is
    // guessable.
    if (BN_num_bits(priv) <= BN_num_bits(order) / 2 || BN_cmp(priv, order) >= 0)
        return SSH_ERR_KEY_INVALID;
    if (EC_KEY_check_key(key) != 1) {
        ERR_clear_error();
        return SSH_ERR_KEY_INVALID;
    }
    return 0;
}

int sshkey_set_ed25519(struct sshkey *k, const unsigned char *pk, const unsigned char *sk)
{
    auto *copy = static_cast<unsigned char *>(malloc(ED25519_PK_SZ));
    if (copy == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    memcpy(copy, pk, ED25519_PK_SZ);
    EVP_PKEY *priv = nullptr;
    if (sk != nullptr) {
        // The private form is the 32-byte seed followed by the public key.
        if (memcmp(sk + ED25519_SK_SZ - ED25519_PK_SZ, pk, ED25519_PK_SZ) != 0) {
            free(copy);
            return SSH_ERR_KEY_CORRUPT;
        }
        priv = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, sk, ED25519_SK_SZ - ED25519_PK_SZ);
        unsigned char derived[ED25519_PK_SZ];
        size_t dlen = sizeof(derived);
        if (priv == nullptr || EVP_PKEY_get_raw_public_key(priv, derived, &dlen) != 1 || dlen != ED25519_PK_SZ ||
            memcmp(derived, pk, ED25519_PK_SZ) != 0) {
            int r = priv == nullptr ? SSH_ERR_LIBCRYPTO_ERROR : SSH_ERR_KEY_CORRUPT;
            EVP_PKEY_free(priv);
            free(copy);
            ERR_clear_error();
            return r;
        }
    }
    free(k->ed25519_pk);
    EVP_PKEY_free(k->ed25519_sk);
    k->ed25519_pk = copy;
    k->ed25519_sk = priv;
    return 0;
}

int sshkey_parse_public_body(struct sshbuf *b, const char *name, struct sshkey **keyp)
{
    *keyp = nullptr;
    int type = sshkey_type_from_name(name);
    // Blobs carry the key's own name, never a signature algorithm's.
    int known = 0;
    for (size_t i = 0;; i++) {
        int t, cert, sigonly;
        const char *n = sshkey_names_table_name(i, &t, &cert, &sigonly);
        if (n == nullptr)
            break;
        if (strcmp(n, name) == 0) {
            known = !sigonly;
            break;
        }
    }
    if (!known)
        return SSH_ERR_KEY_TYPE_UNKNOWN;
    struct sshkey *k = sshkey_new(type);
    if (k == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    int r = 0;
    switch (type) {
    case KEY_RSA: {
        BIGNUM *e = nullptr, *n = nullptr;
        if ((r = sshbuf_get_bignum2(b, &e)) != 0 || (r = sshbuf_get_bignum2(b, &n)) != 0) {
            BN_free(e);
            BN_free(n);
            break;
        }
        if ((k->rsa = RSA_new()) == nullptr || RSA_set0_key(k->rsa, n, e, nullptr) != 1) {
            BN_free(e);
            BN_free(n);
            r = SSH_ERR_LIBCRYPTO_ERROR;
            break;
        }
        if ((r = sshkey_check_rsa_length(k->rsa)) != 0)
            break;
        // The exponent must be odd and above 1.
        if (!BN_is_odd(RSA_get0_e(k->rsa)) || BN_is_one(RSA_get0_e(k->rsa)))
            r = SSH_ERR_KEY_INVALID;
        break;
    }
    case KEY_DSA: {
        BIGNUM *p = nullptr, *q = nullptr, *g = nullptr, *y = nullptr;
        if ((r = sshbuf_get_bignum2(b, &p)) != 0 || (r = sshbuf_get_bignum2(b, &q)) != 0 ||
            (r = sshbuf_get_bignum2(b, &g)) != 0 || (r = sshbuf_get_bignum2(b, &y)) != 0) {
            BN_free(p);
            BN_free(q);
            BN_free(g);
            BN_free(y);
            break;
        }
        if ((k->dsa = DSA_new()) == nullptr || DSA_set0_pqg(k->dsa, p, q, g) != 1) {
            BN_free(p);
            BN_free(q);
            BN_free(g);
            BN_free(y);
            r = SSH_ERR_LIBCRYPTO_ERROR;
            break;
        }
        if (DSA_set0_key(k->dsa, y, nullptr) != 1) {
            BN_free(y);
            r = SSH_ERR_LIBCRYPTO_ERROR;
            break;
        }
        r = sshkey_check_dsa(k->dsa);
        break;
    }
    case KEY_ECDSA: {
        char *curve = nullptr;
        k->ecdsa_nid = sshkey_ecdsa_nid_from_name(name);
        if ((r = sshbuf_get_cstring(b, &curve, nullptr)) != 0)
            break;
        if (k->ecdsa_nid != sshkey_curve_name_to_nid(curve)) {
            free(curve);
            r = SSH_ERR_EC_CURVE_INVALID;
            break;
        }
        free(curve);
        r = sshbuf_get_ec_public(b, k->ecdsa_nid, &k->ecdsa);
        break;
    }
    case KEY_ED25519: {
        const unsigned char *pk;
        size_t len;
        if ((r = sshbuf_get_string_direct(b, &pk, &len)) != 0)
            break;
        if (len != ED25519_PK_SZ) {
            r = SSH_ERR_INVALID_FORMAT;
            break;
        }
        r = sshkey_set_ed25519(k, pk, nullptr);
        break;
    }
    default: r = SSH_ERR_KEY_TYPE_UNKNOWN; break;
    }
    if (r != 0) {
        ERR_clear_error();
        sshkey_free(k);
        return r;
    }
    *keyp = k;
    return 0;
}
