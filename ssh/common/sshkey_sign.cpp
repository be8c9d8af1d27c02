// Signatures in the SSH wire format: making and checking them.
#include <cstdlib>
#include <cstring>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include "platform/owners/owners.h"
#include "ssh/common/digest.h"
#include "ssh/common/owners.h"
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
    sshbuf_owner b(sshbuf_new());
    if (b == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    int r;
    if ((r = sshbuf_put_cstring(b.get(), alg)) != 0 || (r = sshbuf_put_string(b.get(), s, slen)) != 0)
        return r;
    return sshbuf_copy_out(b.get(), sigp, lenp);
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
    malloc_owner<unsigned char> sig(static_cast<unsigned char *>(malloc(slen)));
    if (sig == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    unsigned int len = 0;
    // RSA_sign goes through the key's method, so keys held by a token sign
    // the same way as keys in memory.
    if (RSA_sign(a->nid, digest, (unsigned)dlen, sig.get(), &len, key->rsa) != 1 || len == 0 || len > slen) {
        ERR_clear_error();
        return SSH_ERR_LIBCRYPTO_ERROR;
    }
    if (len < slen) {  // keep the modulus length: pad on the left
        memmove(sig.get() + (slen - len), sig.get(), len);
        memset(sig.get(), 0, slen - len);
    }
    return encode_signature(a->name, sig.get(), slen, sigp, lenp);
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
    ecdsa_sig_owner esig(ECDSA_do_sign(digest, (int)ssh_digest_bytes(alg), key->ecdsa));
    if (esig == nullptr) {
        ERR_clear_error();
        return SSH_ERR_LIBCRYPTO_ERROR;
    }
    sshbuf_owner inner(sshbuf_new());
    if (inner == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    if ((r = sshbuf_put_bignum2(inner.get(), ECDSA_SIG_get0_r(esig.get()))) != 0 ||
        (r = sshbuf_put_bignum2(inner.get(), ECDSA_SIG_get0_s(esig.get()))) != 0)
        return r;
    return encode_signature(sshkey_ssh_name(key), sshbuf_ptr(inner.get()), sshbuf_len(inner.get()), sigp, lenp);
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
    dsa_sig_owner dsig(DSA_do_sign(digest, (int)ssh_digest_bytes(SSH_DIGEST_SHA1), key->dsa));
    if (dsig == nullptr) {
        ERR_clear_error();
        return SSH_ERR_LIBCRYPTO_ERROR;
    }
    const BIGNUM *sr, *ss;
    DSA_SIG_get0(dsig.get(), &sr, &ss);
    unsigned char s[DSA_SIG_HALF * 2] = {};
    if (BN_num_bytes(sr) > (int)DSA_SIG_HALF || BN_num_bytes(ss) > (int)DSA_SIG_HALF ||
        BN_bn2binpad(sr, s, DSA_SIG_HALF) < 0 || BN_bn2binpad(ss, s + DSA_SIG_HALF, DSA_SIG_HALF) < 0)
        return SSH_ERR_INTERNAL_ERROR;
    return encode_signature("ssh-dss", s, sizeof(s), sigp, lenp);
}

int sign_ed25519(const struct sshkey *key, const unsigned char *data, size_t datalen, unsigned char **sigp,
                 size_t *lenp)
{
    if (key->ed25519_sk == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    evp_md_ctx_owner ctx(EVP_MD_CTX_new());
    if (ctx == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    unsigned char sig[ED25519_SIG_SZ];
    size_t slen = sizeof(sig);
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key->ed25519_sk) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &slen, data, datalen) != 1 || slen != sizeof(sig)) {
        ERR_clear_error();
        return SSH_ERR_LIBCRYPTO_ERROR;
    }
    return encode_signature("ssh-ed25519", sig, slen, sigp, lenp);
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
    sshbuf_owner b(sshbuf_from(sig, siglen));
    if (b == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    return sshbuf_get_cstring(b.get(), sigtypep, nullptr);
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
    malloc_owner<unsigned char> padded(static_cast<unsigned char *>(calloc(1, modlen)));
    if (padded == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    memcpy(padded.get() + (modlen - slen), s, slen);
    unsigned char digest[SSH_DIGEST_MAX_LENGTH];
    if ((r = ssh_digest_memory(a->digest, data, datalen, digest, sizeof(digest))) != 0)
        return r;
    if (RSA_verify(a->nid, digest, (unsigned)ssh_digest_bytes(a->digest), padded.get(), (unsigned)modlen,
                   key->rsa) != 1)
        return SSH_ERR_SIGNATURE_INVALID;
    return 0;
}

int verify_ecdsa(const struct sshkey *key, const unsigned char *s, size_t slen, const unsigned char *data,
                 size_t datalen)
{
    int alg = ecdsa_digest(key->ecdsa_nid);
    if (alg < 0 || key->ecdsa == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    sshbuf_owner b(sshbuf_from(s, slen));
    if (b == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    bignum_owner sr, ss;
    int r;
    if ((r = get_owned_bignum(b.get(), &sr)) != 0 || (r = get_owned_bignum(b.get(), &ss)) != 0)
        return r;
    if (sshbuf_len(b.get()) != 0)
        return SSH_ERR_UNEXPECTED_TRAILING_DATA;
    ecdsa_sig_owner esig(ECDSA_SIG_new());
    if (esig == nullptr || ECDSA_SIG_set0(esig.get(), sr.get(), ss.get()) != 1)
        return SSH_ERR_LIBCRYPTO_ERROR;
    (void)sr.release();
    (void)ss.release();
    unsigned char digest[SSH_DIGEST_MAX_LENGTH];
    if ((r = ssh_digest_memory(alg, data, datalen, digest, sizeof(digest))) != 0)
        return r;
    if (ECDSA_do_verify(digest, (int)ssh_digest_bytes(alg), esig.get(), key->ecdsa) != 1)
        return SSH_ERR_SIGNATURE_INVALID;
    return 0;
}

int verify_dsa(const struct sshkey *key, const unsigned char *s, size_t slen, const unsigned char *data,
               size_t datalen)
{
    if (slen != DSA_SIG_HALF * 2 || key->dsa == nullptr)
        return SSH_ERR_INVALID_FORMAT;
    int r = sshkey_check_dsa(key->dsa);
    if (r != 0)
        return r;
    dsa_sig_owner dsig(DSA_SIG_new());
    bignum_owner sr(BN_bin2bn(s, DSA_SIG_HALF, nullptr)), ss(BN_bin2bn(s + DSA_SIG_HALF, DSA_SIG_HALF, nullptr));
    if (dsig == nullptr || sr == nullptr || ss == nullptr || DSA_SIG_set0(dsig.get(), sr.get(), ss.get()) != 1)
        return SSH_ERR_LIBCRYPTO_ERROR;
    (void)sr.release();
    (void)ss.release();
    unsigned char digest[SSH_DIGEST_MAX_LENGTH];
    if ((r = ssh_digest_memory(SSH_DIGEST_SHA1, data, datalen, digest, sizeof(digest))) != 0)
        return r;
    if (DSA_do_verify(digest, (int)ssh_digest_bytes(SSH_DIGEST_SHA1), dsig.get(), key->dsa) != 1)
        return SSH_ERR_SIGNATURE_INVALID;
    return 0;
}

int verify_ed25519(const struct sshkey *key, const unsigned char *s, size_t slen, const unsigned char *data,
                   size_t datalen)
{
    if (slen != ED25519_SIG_SZ || key->ed25519_pk == nullptr)
        return SSH_ERR_INVALID_FORMAT;
    evp_pkey_owner pub(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->ed25519_pk, ED25519_PK_SZ));
    evp_md_ctx_owner ctx(EVP_MD_CTX_new());
    if (pub == nullptr || ctx == nullptr || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pub.get()) != 1)
        return SSH_ERR_LIBCRYPTO_ERROR;
    return EVP_DigestVerify(ctx.get(), s, slen, data, datalen) == 1 ? 0 : SSH_ERR_SIGNATURE_INVALID;
}

// Checks signature bytes s of algorithm sigalg against the key.
int verify_decoded(const struct sshkey *key, const char *sigalg, const unsigned char *s, size_t slen,
                   const unsigned char *data, size_t datalen, const char *alg)
{
    if (key->type == KEY_RSA)
        return key->rsa == nullptr ? SSH_ERR_INVALID_ARGUMENT : verify_rsa(key, sigalg, s, slen, data, datalen, alg);
    if (strcmp(sigalg, sshkey_ssh_name(key)) != 0 || (alg != nullptr && strcmp(alg, sigalg) != 0))
        return SSH_ERR_SIGN_ALG_UNSUPPORTED;
    switch (key->type) {
    case KEY_ECDSA: return verify_ecdsa(key, s, slen, data, datalen);
    case KEY_DSA: return verify_dsa(key, s, slen, data, datalen);
    case KEY_ED25519: return verify_ed25519(key, s, slen, data, datalen);
    default: return SSH_ERR_KEY_TYPE_UNKNOWN;
    }
}

} // namespace

int sshkey_verify(const struct sshkey *key, const unsigned char *sig, size_t siglen, const unsigned char *data,
                  size_t datalen, const char *alg, unsigned compat)
{
    (void)compat;
    if (key == nullptr || sig == nullptr || (data == nullptr && datalen != 0))
        return SSH_ERR_INVALID_ARGUMENT;
    sshbuf_owner b(sshbuf_from(sig, siglen));
    if (b == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    malloc_owner<char> sigalg;
    const unsigned char *s;
    size_t slen;
    int r = get_owned_cstring(b.get(), &sigalg);
    if (r == 0 && (r = sshbuf_get_string_direct(b.get(), &s, &slen)) == 0)
        r = sshbuf_len(b.get()) != 0 ? SSH_ERR_UNEXPECTED_TRAILING_DATA
                                     : verify_decoded(key, sigalg.get(), s, slen, data, datalen, alg);
    ERR_clear_error();
    return r;
}
