// Public-key blobs: writing and parsing them, and the checks of key values.
#include <cstdlib>
#include <cstring>

#include <openssl/bn.h>
#include <openssl/err.h>

#include "platform/owners/owners.h"
#include "ssh/common/owners.h"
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
    ec_key_owner key(EC_KEY_new_by_curve_name(nid));
    if (key == nullptr)
        return SSH_ERR_EC_CURVE_INVALID;
    const EC_GROUP *g = EC_KEY_get0_group(key.get());
    ec_point_owner q(EC_POINT_new(g));
    if (q == nullptr) {
        ERR_clear_error();
        return SSH_ERR_ALLOC_FAIL;
    }
    // oct2point refuses points off the curve; check_key also refuses the
    // point at infinity and points outside the group's order.
    if (EC_POINT_oct2point(g, q.get(), d, len, nullptr) != 1 || EC_POINT_is_at_infinity(g, q.get()) ||
        EC_KEY_set_public_key(key.get(), q.get()) != 1 || EC_KEY_check_key(key.get()) != 1) {
        ERR_clear_error();
        return SSH_ERR_KEY_INVALID;
    }
    if ((r = sshbuf_consume(b, len + 4)) != 0)
        return r;
    *keyp = key.release();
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
    evp_pkey_owner priv;
    if (sk != nullptr) {
        // The private form is the 32-byte seed followed by the public key.
        if (memcmp(sk + ED25519_SK_SZ - ED25519_PK_SZ, pk, ED25519_PK_SZ) != 0)
            return SSH_ERR_KEY_CORRUPT;
        priv.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, sk, ED25519_SK_SZ - ED25519_PK_SZ));
        unsigned char derived[ED25519_PK_SZ];
        size_t dlen = sizeof(derived);
        if (priv == nullptr || EVP_PKEY_get_raw_public_key(priv.get(), derived, &dlen) != 1 || dlen != ED25519_PK_SZ ||
            memcmp(derived, pk, ED25519_PK_SZ) != 0) {
            ERR_clear_error();
            return priv == nullptr ? SSH_ERR_LIBCRYPTO_ERROR : SSH_ERR_KEY_CORRUPT;
        }
    }
    auto *copy = static_cast<unsigned char *>(malloc(ED25519_PK_SZ));
    if (copy == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    memcpy(copy, pk, ED25519_PK_SZ);
    freezero(k->ed25519_pk, ED25519_PK_SZ);
    EVP_PKEY_free(k->ed25519_sk);
    k->ed25519_pk = copy;
    k->ed25519_sk = priv.release();
    return 0;
}

int sshkey_set_dsa(struct sshkey *k, BIGNUM *p, BIGNUM *q, BIGNUM *g, BIGNUM *pub, BIGNUM *priv)
{
    bignum_owner p_owner(p), q_owner(q), g_owner(g), pub_owner(pub);
    secret_bignum_owner priv_owner(priv);
    dsa_owner dsa(DSA_new());
    if (dsa == nullptr || DSA_set0_pqg(dsa.get(), p, q, g) != 1)
        return SSH_ERR_LIBCRYPTO_ERROR;
    (void)p_owner.release();
    (void)q_owner.release();
    (void)g_owner.release();
    if (DSA_set0_key(dsa.get(), pub, priv) != 1)
        return SSH_ERR_LIBCRYPTO_ERROR;
    (void)pub_owner.release();
    (void)priv_owner.release();
    k->dsa = dsa.release();
    return sshkey_check_dsa(k->dsa);
}

namespace {

// The values of a public blob after its type name, into k.
int rsa_public_from(struct sshbuf *b, struct sshkey *k)
{
    bignum_owner e, n;
    int r;
    if ((r = get_owned_bignum(b, &e)) != 0 || (r = get_owned_bignum(b, &n)) != 0)
        return r;
    rsa_owner rsa(RSA_new());
    if (rsa == nullptr || RSA_set0_key(rsa.get(), n.get(), e.get(), nullptr) != 1)
        return SSH_ERR_LIBCRYPTO_ERROR;
    (void)n.release();
    (void)e.release();
    k->rsa = rsa.release();
    if ((r = sshkey_check_rsa_length(k->rsa)) != 0)
        return r;
    // The exponent must be odd and above 1.
    if (!BN_is_odd(RSA_get0_e(k->rsa)) || BN_is_one(RSA_get0_e(k->rsa)))
        return SSH_ERR_KEY_INVALID;
    return 0;
}

int dsa_public_from(struct sshbuf *b, struct sshkey *k)
{
    bignum_owner p, q, g, y;
    int r;
    if ((r = get_owned_bignum(b, &p)) != 0 || (r = get_owned_bignum(b, &q)) != 0 ||
        (r = get_owned_bignum(b, &g)) != 0 || (r = get_owned_bignum(b, &y)) != 0)
        return r;
    return sshkey_set_dsa(k, p.release(), q.release(), g.release(), y.release(), nullptr);
}

int ecdsa_public_from(struct sshbuf *b, const char *name, struct sshkey *k)
{
    k->ecdsa_nid = sshkey_ecdsa_nid_from_name(name);
    secret_cstring_owner curve;
    int r = get_owned_cstring(b, &curve);
    if (r != 0)
        return r;
    if (k->ecdsa_nid != sshkey_curve_name_to_nid(curve.get()))
        return SSH_ERR_EC_CURVE_INVALID;
    return sshbuf_get_ec_public(b, k->ecdsa_nid, &k->ecdsa);
}

int ed25519_public_from(struct sshbuf *b, struct sshkey *k)
{
    const unsigned char *pk;
    size_t len;
    int r = sshbuf_get_string_direct(b, &pk, &len);
    if (r != 0)
        return r;
    if (len != ED25519_PK_SZ)
        return SSH_ERR_INVALID_FORMAT;
    return sshkey_set_ed25519(k, pk, nullptr);
}

int public_values_from(struct sshbuf *b, const char *name, struct sshkey *k)
{
    switch (k->type) {
    case KEY_RSA: return rsa_public_from(b, k);
    case KEY_DSA: return dsa_public_from(b, k);
    case KEY_ECDSA: return ecdsa_public_from(b, name, k);
    case KEY_ED25519: return ed25519_public_from(b, k);
    default: return SSH_ERR_KEY_TYPE_UNKNOWN;
    }
}

} // namespace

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
    sshkey_owner k(sshkey_new(type));
    if (k == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    int r = public_values_from(b, name, k.get());
    if (r != 0) {
        ERR_clear_error();
        return r;
    }
    *keyp = k.release();
    return 0;
}

int sshkey_putb(const struct sshkey *k, struct sshbuf *b)
{
    if (k == nullptr || b == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    sshbuf_owner owned(sshbuf_new());
    struct sshbuf *tmp = owned.get();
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
        if ((r = sshbuf_put_cstring(tmp, name)) == 0 && (r = sshbuf_put_bignum2(tmp, RSA_get0_e(k->rsa))) == 0)
            r = sshbuf_put_bignum2(tmp, RSA_get0_n(k->rsa));
        break;
    case KEY_DSA:
        if (k->dsa == nullptr || DSA_get0_pub_key(k->dsa) == nullptr) {
            r = SSH_ERR_INVALID_ARGUMENT;
            break;
        }
        if ((r = sshbuf_put_cstring(tmp, name)) == 0 && (r = sshbuf_put_bignum2(tmp, DSA_get0_p(k->dsa))) == 0 &&
            (r = sshbuf_put_bignum2(tmp, DSA_get0_q(k->dsa))) == 0 &&
            (r = sshbuf_put_bignum2(tmp, DSA_get0_g(k->dsa))) == 0)
            r = sshbuf_put_bignum2(tmp, DSA_get0_pub_key(k->dsa));
        break;
    case KEY_ECDSA:
        if (k->ecdsa == nullptr || EC_KEY_get0_public_key(k->ecdsa) == nullptr ||
            sshkey_curve_nid_to_name(k->ecdsa_nid) == nullptr) {
            r = SSH_ERR_INVALID_ARGUMENT;
            break;
        }
        if ((r = sshbuf_put_cstring(tmp, name)) == 0 &&
            (r = sshbuf_put_cstring(tmp, sshkey_curve_nid_to_name(k->ecdsa_nid))) == 0)
            r = sshbuf_put_ec_point(tmp, EC_KEY_get0_public_key(k->ecdsa), EC_KEY_get0_group(k->ecdsa));
        break;
    case KEY_ED25519:
        if (k->ed25519_pk == nullptr) {
            r = SSH_ERR_INVALID_ARGUMENT;
            break;
        }
        if ((r = sshbuf_put_cstring(tmp, name)) == 0)
            r = sshbuf_put_string(tmp, k->ed25519_pk, ED25519_PK_SZ);
        break;
    default: break;
    }
    if (r == 0)
        r = sshbuf_putb(b, tmp);
    return r;
}

int sshkey_puts(const struct sshkey *k, struct sshbuf *b)
{
    sshbuf_owner tmp(sshbuf_new());
    if (tmp == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    int r = sshkey_putb(k, tmp.get());
    if (r == 0)
        r = sshbuf_put_stringb(b, tmp.get());
    return r;
}

int sshbuf_copy_out(const struct sshbuf *b, unsigned char **outp, size_t *lenp)
{
    size_t len = sshbuf_len(b);
    if (outp != nullptr) {
        auto *copy = static_cast<unsigned char *>(malloc(len));
        if (copy == nullptr)
            return SSH_ERR_ALLOC_FAIL;
        memcpy(copy, sshbuf_ptr(b), len);
        *outp = copy;
    }
    if (lenp != nullptr)
        *lenp = len;
    return 0;
}

int sshkey_to_blob(const struct sshkey *k, unsigned char **blobp, size_t *lenp)
{
    if (blobp != nullptr)
        *blobp = nullptr;
    if (lenp != nullptr)
        *lenp = 0;
    sshbuf_owner b(sshbuf_new());
    if (b == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    int r = sshkey_putb(k, b.get());
    if (r == 0)
        r = sshbuf_copy_out(b.get(), blobp, lenp);
    return r;
}

int sshkey_from_blob(const unsigned char *blob, size_t len, struct sshkey **keyp)
{
    if (keyp != nullptr)
        *keyp = nullptr;
    sshbuf_owner b(sshbuf_from(blob, len));
    if (b == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    return sshkey_fromb(b.get(), keyp);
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
    sshbuf_owner copy(sshbuf_fromb(b));  // parse a view: a failure consumes nothing
    if (copy == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    secret_cstring_owner name;
    int r = get_owned_cstring(copy.get(), &name);
    if (r != 0)
        return r;
    struct sshkey *parsed = nullptr;
    r = sshkey_parse_public_body(copy.get(), name.get(), &parsed);
    sshkey_owner k(parsed);
    if (r != 0)
        return r;
    if (sshbuf_len(copy.get()) != 0)
        return SSH_ERR_UNEXPECTED_TRAILING_DATA;
    if ((r = sshbuf_consume(b, sshbuf_len(b))) != 0)
        return r;
    if (keyp != nullptr)
        *keyp = k.release();
    return 0;
}
