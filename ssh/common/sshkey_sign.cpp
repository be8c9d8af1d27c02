// Signatures in the SSH wire format: making and checking them.
#include <cstdlib>
#include <cstring>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include "ssh/common/digest.h"
#include "ssh/common/sshbuf.h"
#include "ssh/common/sshkey.h"
#include "ssh/common/sshkey_internal.h"

namespace {

// Signature algorithm names of RSA keys, with their digests.
struct RsaSigAlg {
    const char *name;
    int digest;
    int nid;
};
const RsaSigAlg rsa_sig_algs[] = {
    {"rsa-sha2-512", SSH_DIGEST_SHA512, NID_sha512},
    {"rsa-sha2-256", SSH_DIGEST_SHA256, NID_sha256},
    {"ssh-rsa", SSH_DIGEST_SHA1, NID_sha1},
};
// Chosen when the caller names no algorithm.
const char *const RSA_DEFAULT_SIG_ALG = "rsa-sha2-512";
constexpr size_t DSA_SIG_HALF = 20;  // r and s of a DSA signature, bytes each
constexpr size_t ED25519_SIG_SZ = 64;

const RsaSigAlg *rsa_sig_alg(const char *name)
{
    for (const auto &a : rsa_sig_algs)
        if (strcmp(a.name, name) == 0)
            return &a;
    return nullptr;
}

int ecdsa_digest(int nid)
{
    switch (nid) {
    case NID_X9_62_prime256v1: return SSH_DIGEST_SHA256;
    case NID_secp384r1: return SSH_DIGEST_SHA384;
    case NID_secp521r1: return SSH_DIGEST_SHA512;
    default: return -1;
    }
}

// Wraps algorithm name and signature bytes into the wire form.
int encode_signature(const char *alg, const unsigned char *s, size_t slen, unsigned char **sigp, size_t *lenp)
{
    struct sshbuf *b = sshbuf_new();
    if (b == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    int r;
    if ((r = sshbuf_put_cstring(b, alg)) == 0 && (r = sshbuf_put_string(b, s, slen)) == 0) {
        size_t len = sshbuf_len(b);
        auto *out = static_cast<unsigned char *>(malloc(len));
        if (out == nullptr) {
            r = SSH_ERR_ALLOC_FAIL;
        } else {
            memcpy(out, sshbuf_ptr(b), len);
            if (sigp != nullptr)
                *sigp = out;
            else
                free(out);
            if (lenp != nullptr)
                *lenp = len;
        }
    }
    sshbuf_free(b);
    return r;
}

int sign_rsa(const struct sshkey *key, const char *alg, const unsigned char *data, size_t datalen,
             unsigned char **sigp, size_t *lenp)
{
    if (key->rsa == nullptr || !sshkey_is_private(key))
        return SSH_ERR_INVALID_ARGUMENT;
    const RsaSigAlg *a = rsa_sig_alg(alg == nullptr ? RSA_DEFAULT_SIG_ALG : alg);
    if (a == nullptr)
        return SSH_ERR_SIGN_ALG_UNSUPPORTED;
    int r = sshkey_check_rsa_length(key->rsa);
    if (r != 0)
        return r;
    unsigned char digest[SSH_DIGEST_MAX_LENGTH];
    size_t dlen = ssh_digest_bytes(a->digest);
    if ((r = ssh_digest_memory(a->digest, data, datalen, digest, sizeof(digest))) != 0)
        return r;
    size_t slen = (size_t)RSA_size(key->rsa);
    auto *sig = static_cast<unsigned char *>(malloc(slen));
    if (sig == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    unsigned int len = 0;
    // RSA_sign goes through the key's method, so keys held by a token sign
    // the same way as keys in memory.
    if (RSA_sign(a->nid, digest, (unsigned)dlen, sig, &len, key->rsa) != 1 || len == 0 || len > slen) {
        ERR_clear_error();
        free(sig);
        return SSH_ERR_LIBCRYPTO_ERROR;
    }
    if (len < slen) {  // keep the modulus length: pad on the left
        memmove(sig + (slen - len), sig, len);
        memset(sig, 0, slen - len);
    }
    r = encode_signature(a->name, sig, slen, sigp, lenp);
    free(sig);
    return r;
}

int sign_ecdsa(const struct sshkey *key, const unsigned char *data, size_t datalen, unsigned char **sigp,
               size_t *lenp)
{
    int alg = ecdsa_digest(key->ecdsa_nid);
    if (key->ecdsa == nullptr || alg < 0 || !sshkey_is_private(key))
        return SSH_ERR_INVALID_ARGUMENT;
    unsigned char digest[SSH_DIGEST_MAX_LENGTH];
    int r = ssh_digest_memory(alg, data, datalen, digest, sizeof(digest));
    if (r != 0)
        return r;
    ECDSA_SIG *esig = ECDSA_do_sign(digest, (int)ssh_digest_bytes(alg), key->ecdsa);
    if (esig == nullptr) {
        ERR_clear_error();
        return SSH_ERR_LIBCRYPTO_ERROR;
    }
    struct sshbuf *inner = sshbuf_new();
    if (inner == nullptr) {
        ECDSA_SIG_free(esig);
        return SSH_ERR_ALLOC_FAIL;
    }
    if ((r = sshbuf_put_bignum2(inner, ECDSA_SIG_get0_r(esig))) == 0 &&
        (r = sshbuf_put_bignum2(inner, ECDSA_SIG_get0_s(esig))) == 0)
        r = encode_signature(sshkey_ssh_name(key), sshbuf_ptr(inner), sshbuf_len(inner), sigp, lenp);
    sshbuf_free(inner);
    ECDSA_SIG_free(esig);
    return r;
}

int sign_dsa(const struct sshkey *key, const unsigned char *data, size_t datalen, unsigned char **sigp,
             size_t *lenp)
{
    if (key->dsa == nullptr || !sshkey_is_private(key))
        return SSH_ERR_INVALID_ARGUMENT;
    int r = sshkey_check_dsa(key->dsa);
    if (r != 0)
        return r;
    unsigned char digest[SSH_DIGEST_MAX_LENGTH];
    if ((r = ssh_digest_memory(SSH_DIGEST_SHA1, data, datalen, digest, sizeof(digest))) != 0)
        return r;
    DSA_SIG *dsig = DSA_do_sign(digest, (int)ssh_digest_bytes(SSH_DIGEST_SHA1), key->dsa);
    if (dsig == nullptr) {
        ERR_clear_error();
        return SSH_ERR_LIBCRYPTO_ERROR;
    }
    const BIGNUM *sr, *ss;
    DSA_SIG_get0(dsig, &sr, &ss);
    unsigned char s[DSA_SIG_HALF * 2] = {};
    if (BN_num_bytes(sr) > (int)DSA_SIG_HALF || BN_num_bytes(ss) > (int)DSA_SIG_HALF ||
        BN_bn2binpad(sr, s, DSA_SIG_HALF) < 0 || BN_bn2binpad(ss, s + DSA_SIG_HALF, DSA_SIG_HALF) < 0)
        r = SSH_ERR_INTERNAL_ERROR;
    else
        r = encode_signature("ssh-dss", s, sizeof(s), sigp, lenp);
    DSA_SIG_free(dsig);
    return r;
}

int sign_ed25519(const struct sshkey *key, const unsigned char *data, size_t datalen, unsigned char **sigp,
                 size_t *lenp)
{
    if (key->ed25519_sk == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (ctx == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    unsigned char sig[ED25519_SIG_SZ];
    size_t slen = sizeof(sig);
    int r = SSH_ERR_LIBCRYPTO_ERROR;
    if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key->ed25519_sk) == 1 &&
        EVP_DigestSign(ctx, sig, &slen, data, datalen) == 1 && slen == sizeof(sig))
        r = encode_signature("ssh-ed25519", sig, slen, sigp, lenp);
    else
        ERR_clear_error();
    EVP_MD_CTX_free(ctx);
    return r;
}

} // namespace

int sshkey_sign(const struct sshkey *key, unsigned char **sigp, size_t *lenp, const unsigned char *data,
                size_t datalen, const char *alg, unsigned compat)
{
    (void)compat;
    if (sigp != nullptr)
        *sigp = nullptr;
    if (lenp != nullptr)
        *lenp = 0;
    if (key == nullptr || (data == nullptr && datalen != 0))
        return SSH_ERR_INVALID_ARGUMENT;
    if (key->type == KEY_RSA)
        return sign_rsa(key, alg, data, datalen, sigp, lenp);
    // Other keys know one algorithm: their own name.
    if (alg != nullptr && strcmp(alg, sshkey_ssh_name(key)) != 0)
        return SSH_ERR_SIGN_ALG_UNSUPPORTED;
    switch (key->type) {
    case KEY_ECDSA: return sign_ecdsa(key, data, datalen, sigp, lenp);
    case KEY_ED25519: return sign_ed25519(key, data, datalen, sigp, lenp);
    case KEY_DSA: return sign_dsa(key, data, datalen, sigp, lenp);
    default: return SSH_ERR_KEY_TYPE_UNKNOWN;
    }
}

int sshkey_get_sigtype(const unsigned char *sig, size_t siglen, char **sigtypep)
{
    *sigtypep = nullptr;
    struct sshbuf *b = sshbuf_from(sig, siglen);
    if (b == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    int r = sshbuf_get_cstring(b, sigtypep, nullptr);
    sshbuf_free(b);
    return r;
}

namespace {

int verify_rsa(const struct sshkey *key, const char *sigalg, const unsigned char *s, size_t slen,
               const unsigned char *data, size_t datalen, const char *alg)
{
    const RsaSigAlg *a = rsa_sig_alg(sigalg);
    if (a == nullptr)
        return SSH_ERR_SIGN_ALG_UNSUPPORTED;
    if (alg != nullptr && strcmp(alg, sigalg) != 0)
        return SSH_ERR_SIGN_ALG_UNSUPPORTED;
    int r = sshkey_check_rsa_length(key->rsa);
    if (r != 0)
        return r;
    size_t modlen = (size_t)RSA_size(key->rsa);
    if (slen > modlen || slen == 0)
        return SSH_ERR_KEY_LENGTH;
    auto *padded = static_cast<unsigned char *>(calloc(1, modlen));
    if (padded == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    memcpy(padded + (modlen - slen), s, slen);
    unsigned char digest[SSH_DIGEST_MAX_LENGTH];
    if ((r = ssh_digest_memory(a->digest, data, datalen, digest, sizeof(digest))) == 0) {
        if (RSA_verify(a->nid, digest, (unsigned)ssh_digest_bytes(a->digest), padded, (unsigned)modlen, key->rsa) != 1)
            r = SSH_ERR_SIGNATURE_INVALID;
    }
    free(padded);
    return r;
}

int verify_ecdsa(const struct sshkey *key, const unsigned char *s, size_t slen, const unsigned char *data,
                 size_t datalen)
{
    int alg = ecdsa_digest(key->ecdsa_nid);
    if (alg < 0 || key->ecdsa == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    struct sshbuf *b = sshbuf_from(s, slen);
    if (b == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    BIGNUM *sr = nullptr, *ss = nullptr;
    ECDSA_SIG *esig = nullptr;
    int r;
    if ((r = sshbuf_get_bignum2(b, &sr)) != 0 || (r = sshbuf_get_bignum2(b, &ss)) != 0)
        goto out;
    if (sshbuf_len(b) != 0) {
        r = SSH_ERR_UNEXPECTED_TRAILING_DATA;
        goto out;
    }
    if ((esig = ECDSA_SIG_new()) == nullptr || ECDSA_SIG_set0(esig, sr, ss) != 1) {
        r = SSH_ERR_LIBCRYPTO_ERROR;
        goto out;
    }
    sr = ss = nullptr;
    {
        unsigned char digest[SSH_DIGEST_MAX_LENGTH];
        if ((r = ssh_digest_memory(alg, data, datalen, digest, sizeof(digest))) != 0)
            goto out;
        if (ECDSA_do_verify(digest, (int)ssh_digest_bytes(alg), esig, key->ecdsa) != 1)
            r = SSH_ERR_SIGNATURE_INVALID;
    }
out:
    BN_free(sr);
    BN_free(ss);
    ECDSA_SIG_free(esig);
    sshbuf_free(b);
    return r;
}

int verify_dsa(const struct sshkey *key, const unsigned char *s, size_t slen, const unsigned char *data,
               size_t datalen)
{
    if (slen != DSA_SIG_HALF * 2 || key->dsa == nullptr)
        return SSH_ERR_INVALID_FORMAT;
    int r = sshkey_check_dsa(key->dsa);
    if (r != 0)
        return r;
    DSA_SIG *dsig = DSA_SIG_new();
    BIGNUM *sr = BN_bin2bn(s, DSA_SIG_HALF, nullptr), *ss = BN_bin2bn(s + DSA_SIG_HALF, DSA_SIG_HALF, nullptr);
    if (dsig == nullptr || sr == nullptr || ss == nullptr || DSA_SIG_set0(dsig, sr, ss) != 1) {
        BN_free(sr);
        BN_free(ss);
        DSA_SIG_free(dsig);
        return SSH_ERR_LIBCRYPTO_ERROR;
    }
    unsigned char digest[SSH_DIGEST_MAX_LENGTH];
    if ((r = ssh_digest_memory(SSH_DIGEST_SHA1, data, datalen, digest, sizeof(digest))) == 0 &&
        DSA_do_verify(digest, (int)ssh_digest_bytes(SSH_DIGEST_SHA1), dsig, key->dsa) != 1)
        r = SSH_ERR_SIGNATURE_INVALID;
    DSA_SIG_free(dsig);
    return r;
}

int verify_ed25519(const struct sshkey *key, const unsigned char *s, size_t slen, const unsigned char *data,
                   size_t datalen)
{
    if (slen != ED25519_SIG_SZ || key->ed25519_pk == nullptr)
        return SSH_ERR_INVALID_FORMAT;
    EVP_PKEY *pub = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->ed25519_pk, ED25519_PK_SZ);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    int r = SSH_ERR_LIBCRYPTO_ERROR;
    if (pub != nullptr && ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pub) == 1)
        r = EVP_DigestVerify(ctx, s, slen, data, datalen) == 1 ? 0 : SSH_ERR_SIGNATURE_INVALID;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pub);
    return r;
}

} // namespace

int sshkey_verify(const struct sshkey *key, const unsigned char *sig, size_t siglen, const unsigned char *data,
                  size_t datalen, const char *alg, unsigned compat)
{
    (void)compat;
    if (key == nullptr || sig == nullptr || (data == nullptr && datalen != 0))
        return SSH_ERR_INVALID_ARGUMENT;
    struct sshbuf *b = sshbuf_from(sig, siglen);
    if (b == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    char *sigalg = nullptr;
    const unsigned char *s;
    size_t slen;
    int r;
    if ((r = sshbuf_get_cstring(b, &sigalg, nullptr)) != 0 || (r = sshbuf_get_string_direct(b, &s, &slen)) != 0)
        goto out;
    if (sshbuf_len(b) != 0) {
        r = SSH_ERR_UNEXPECTED_TRAILING_DATA;
        goto out;
    }
    if (key->type == KEY_RSA) {
        r = key->rsa == nullptr ? SSH_ERR_INVALID_ARGUMENT : verify_rsa(key, sigalg, s, slen, data, datalen, alg);
        goto out;
    }
    if (strcmp(sigalg, sshkey_ssh_name(key)) != 0 || (alg != nullptr && strcmp(alg, sigalg) != 0)) {
        r = SSH_ERR_SIGN_ALG_UNSUPPORTED;
        goto out;
    }
    switch (key->type) {
    case KEY_ECDSA: r = verify_ecdsa(key, s, slen, data, datalen); break;
    case KEY_DSA: r = verify_dsa(key, s, slen, data, datalen); break;
    case KEY_ED25519: r = verify_ed25519(key, s, slen, data, datalen); break;
    default: r = SSH_ERR_KEY_TYPE_UNKNOWN; break;
    }
out:
    ERR_clear_error();
    free(sigalg);
    sshbuf_free(b);
    return r;
}
