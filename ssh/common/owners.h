// Owners of the support library's buffers and keys, of the libcrypto objects
// the library and its programs hold, and of secret text. Each releases its
// object with the object's own release function, exactly once, on every
// path. The library's functions keep their caller-frees contract: a caller
// puts what they hand out into one of these.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "platform/owners/owners.h"
#include "ssh/common/account_copy.h"
#include "ssh/common/checked_alloc.h"
#include "ssh/common/sshbuf.h"
#include "ssh/common/sshkey.h"

// A deleter that calls release on the pointer it is given.
template <auto release>
struct release_with {
    template <typename T>
    void operator()(T *p) const noexcept
    {
        release(p);
    }
};

template <typename T, auto release>
using owner_of = std::unique_ptr<T, release_with<release>>;

using sshbuf_owner = owner_of<struct sshbuf, sshbuf_free>;
using sshkey_owner = owner_of<struct sshkey, sshkey_free>;
// A copy of a password-database entry made by pwcopy.
using passwd_owner = owner_of<struct passwd, pwfree>;

// Text copied out of key bytes (names, comments): wiped up to its NUL, then
// freed.
inline void free_wiped_cstring(char *s) noexcept
{
    if (s != nullptr)
        freezero(s, strlen(s));
}
using secret_cstring_owner = owner_of<char, free_wiped_cstring>;

using bio_owner = owner_of<BIO, BIO_free>;
using bignum_owner = owner_of<BIGNUM, BN_free>;
// For private values: the number is wiped before it is freed.
using secret_bignum_owner = owner_of<BIGNUM, BN_clear_free>;
using bn_ctx_owner = owner_of<BN_CTX, BN_CTX_free>;
using rsa_owner = owner_of<RSA, RSA_free>;
using rsa_method_owner = owner_of<RSA_METHOD, RSA_meth_free>;
using dsa_owner = owner_of<DSA, DSA_free>;
using dsa_sig_owner = owner_of<DSA_SIG, DSA_SIG_free>;
using ec_key_owner = owner_of<EC_KEY, EC_KEY_free>;
using ec_point_owner = owner_of<EC_POINT, EC_POINT_free>;
using ecdsa_sig_owner = owner_of<ECDSA_SIG, ECDSA_SIG_free>;
using evp_pkey_owner = owner_of<EVP_PKEY, EVP_PKEY_free>;
using evp_pkey_ctx_owner = owner_of<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using evp_md_ctx_owner = owner_of<EVP_MD_CTX, EVP_MD_CTX_free>;
using x509_owner = owner_of<X509, X509_free>;

// Buffer readers whose new copy goes straight into an owner, so it is
// released even when a later read of the same message fails. Results as
// the readers they call.
inline int get_owned_string(struct sshbuf *b, malloc_owner<unsigned char> *out, size_t *lenp)
{
    unsigned char *v = nullptr;
    int r = sshbuf_get_string(b, &v, lenp);
    out->reset(v);
    return r;
}
// Into a malloc_owner<char>, or a secret_cstring_owner for key bytes.
template <typename TextOwner>
int get_owned_cstring(struct sshbuf *b, TextOwner *out, size_t *lenp = nullptr)
{
    char *v = nullptr;
    int r = sshbuf_get_cstring(b, &v, lenp);
    out->reset(v);
    return r;
}
// Into a bignum_owner, or a secret_bignum_owner for private values.
template <typename BignumOwner>
int get_owned_bignum(struct sshbuf *b, BignumOwner *out)
{
    BIGNUM *v = nullptr;
    int r = sshbuf_get_bignum2(b, &v);
    out->reset(v);
    return r;
}

// Text that held a secret (a PIN, a key file's base64): its len bytes are
// wiped, then it is freed. Filled in place by a reader such as
// sshbuf_get_cstring, or allocated by its user.
struct secret_text {
    char *text = nullptr;
    size_t len = 0;

    secret_text() = default;
    secret_text(const secret_text &) = delete;
    secret_text &operator=(const secret_text &) = delete;
    ~secret_text() { freezero(text, len); }
};
