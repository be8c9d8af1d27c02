// Private key files: the armoured key container written by ssh-keygen
// (unencrypted) and PEM files handled by libcrypto.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "ssh/common/owners.h"
#include "ssh/common/sshbuf.h"
#include "ssh/common/sshkey.h"
#include "ssh/common/sshkey_internal.h"
#include "ssh/common/wire_names.h"

namespace {

// The container's armour lines and the magic text (with its NUL) that its
// decoded contents begin with, as ssh-keygen writes them.
// Any PEM file begins with this.
const char PEM_BEGIN[] = "-----BEGIN ";
// Cipher and key derivation names of an unencrypted container.
const char CONTAINER_NONE[] = "none";
// Private section of an unencrypted container is padded to this block size.
constexpr size_t CONTAINER_BLOCK_SIZE = 8;

int starts_with(const unsigned char *p, size_t len, const char *prefix)
{
    size_t plen = strlen(prefix);
    return len >= plen && memcmp(p, prefix, plen) == 0;
}

// Skips blank space at the start of a file.
size_t skip_space(const unsigned char *p, size_t len)
{
    size_t i = 0;
    while (i < len && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n'))
        i++;
    return i;
}

// Extracts and decodes the base64 text between the armour lines.
int dearmour(const unsigned char *p, size_t len, struct sshbuf *decoded)
{
    size_t blen = strlen(PRIVATE_KEY_ARMOUR_BEGIN);
    if (!starts_with(p, len, PRIVATE_KEY_ARMOUR_BEGIN))
        return SSH_ERR_INVALID_FORMAT;
    p += blen;
    len -= blen;
    if (len == 0 || (*p != '\n' && *p != '\r'))
        return SSH_ERR_INVALID_FORMAT;
    // Find the end line.
    const char *end = nullptr;
    size_t elen = strlen(PRIVATE_KEY_ARMOUR_END);
    for (size_t i = 0; i + elen <= len; i++) {
        if ((i == 0 || p[i - 1] == '\n') && memcmp(p + i, PRIVATE_KEY_ARMOUR_END, elen) == 0) {
            end = reinterpret_cast<const char *>(p + i);
            break;
        }
    }
    if (end == nullptr)
        return SSH_ERR_INVALID_FORMAT;
    size_t textlen = (size_t)(end - reinterpret_cast<const char *>(p));
    secret_text text;
    if ((text.text = static_cast<char *>(malloc(textlen + 1))) == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    text.len = textlen + 1;
    memcpy(text.text, p, textlen);
    text.text[textlen] = '\0';
    return memchr(text.text, '\0', textlen) != nullptr ? SSH_ERR_INVALID_FORMAT : sshbuf_b64tod(decoded, text.text);
}

// The private values of one key of a container's private section, into k.
// RSA: n, e, d, iqmp, p, q.
int rsa_private_from(struct sshbuf *b, struct sshkey *k)
{
    secret_bignum_owner n, e, d, iqmp, p, q;
    int r;
    if ((r = get_owned_bignum(b, &n)) != 0 || (r = get_owned_bignum(b, &e)) != 0 ||
        (r = get_owned_bignum(b, &d)) != 0 || (r = get_owned_bignum(b, &iqmp)) != 0 ||
        (r = get_owned_bignum(b, &p)) != 0 || (r = get_owned_bignum(b, &q)) != 0)
        return r;
    bn_ctx_owner ctx(BN_CTX_new());
    secret_bignum_owner dmp1(BN_new()), dmq1(BN_new()), t(BN_new());
    if (ctx == nullptr || dmp1 == nullptr || dmq1 == nullptr || t == nullptr ||
        BN_mul(t.get(), p.get(), q.get(), ctx.get()) != 1)
        return SSH_ERR_LIBCRYPTO_ERROR;
    // n = p q, and q iqmp = 1 (mod p)
    if (BN_cmp(t.get(), n.get()) != 0 || BN_is_zero(p.get()) || BN_is_zero(q.get()) ||
        BN_mod_mul(t.get(), q.get(), iqmp.get(), p.get(), ctx.get()) != 1 || !BN_is_one(t.get()) ||
        BN_sub(t.get(), p.get(), BN_value_one()) != 1 || BN_mod(dmp1.get(), d.get(), t.get(), ctx.get()) != 1 ||
        BN_sub(t.get(), q.get(), BN_value_one()) != 1 || BN_mod(dmq1.get(), d.get(), t.get(), ctx.get()) != 1)
        return SSH_ERR_KEY_CORRUPT;
    rsa_owner rsa(RSA_new());
    if (rsa == nullptr || RSA_set0_key(rsa.get(), n.get(), e.get(), d.get()) != 1)
        return SSH_ERR_LIBCRYPTO_ERROR;
    (void)n.release();
    (void)e.release();
    (void)d.release();
    if (RSA_set0_factors(rsa.get(), p.get(), q.get()) != 1)
        return SSH_ERR_LIBCRYPTO_ERROR;
    (void)p.release();
    (void)q.release();
    if (RSA_set0_crt_params(rsa.get(), dmp1.get(), dmq1.get(), iqmp.get()) != 1)
        return SSH_ERR_LIBCRYPTO_ERROR;
    (void)dmp1.release();
    (void)dmq1.release();
    (void)iqmp.release();
    k->rsa = rsa.release();
    return sshkey_check_rsa_length(k->rsa);
}

// DSA: p, q, g, public, private.
int dsa_private_from(struct sshbuf *b, struct sshkey *k)
{
    secret_bignum_owner p, q, g, pub, priv;
    int r;
    if ((r = get_owned_bignum(b, &p)) != 0 || (r = get_owned_bignum(b, &q)) != 0 ||
        (r = get_owned_bignum(b, &g)) != 0 || (r = get_owned_bignum(b, &pub)) != 0 ||
        (r = get_owned_bignum(b, &priv)) != 0)
        return r;
    return sshkey_set_dsa(k, p.release(), q.release(), g.release(), pub.release(), priv.release());
}

// ECDSA: curve name, public point, private scalar.
int ecdsa_private_from(struct sshbuf *b, const char *name, struct sshkey *k)
{
    k->ecdsa_nid = sshkey_ecdsa_nid_from_name(name);
    secret_cstring_owner curve;
    int r = get_owned_cstring(b, &curve);
    if (r != 0)
        return r;
    int nid = sshkey_curve_name_to_nid(curve.get());
    if (k->ecdsa_nid < 0 || nid != k->ecdsa_nid)
        return SSH_ERR_EC_CURVE_INVALID;
    secret_bignum_owner priv;
    if ((r = sshbuf_get_ec_public(b, nid, &k->ecdsa)) != 0 || (r = get_owned_bignum(b, &priv)) != 0)
        return r;
    if (EC_KEY_set_private_key(k->ecdsa, priv.get()) != 1)
        return SSH_ERR_LIBCRYPTO_ERROR;
    return sshkey_ec_validate_private(k->ecdsa);
}

// Ed25519: public key, then the seed and public key again.
int ed25519_private_from(struct sshbuf *b, struct sshkey *k)
{
    const unsigned char *pk, *sk;
    size_t pklen, sklen;
    int r;
    if ((r = sshbuf_get_string_direct(b, &pk, &pklen)) != 0 || (r = sshbuf_get_string_direct(b, &sk, &sklen)) != 0)
        return r;
    if (pklen != ED25519_PK_SZ || sklen != ED25519_SK_SZ)
        return SSH_ERR_INVALID_FORMAT;
    return sshkey_set_ed25519(k, pk, sk);
}

// Reads the private values of one key from a container's private section.
int parse_private_body(struct sshbuf *b, struct sshkey **keyp)
{
    *keyp = nullptr;
    secret_cstring_owner name;
    int r = get_owned_cstring(b, &name);
    if (r != 0)
        return r;
    int type = sshkey_type_from_name(name.get());
    sshkey_owner k(sshkey_new(type));
    if (k == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    // The key's own wire name (an ECDSA key's names its curve, checked later).
    if (strcmp(name.get(), sshkey_ssh_name(k.get())) != 0 && type != KEY_ECDSA)
        type = KEY_UNSPEC;
    switch (type) {
    case KEY_RSA: r = rsa_private_from(b, k.get()); break;
    case KEY_DSA: r = dsa_private_from(b, k.get()); break;
    case KEY_ECDSA: r = ecdsa_private_from(b, name.get(), k.get()); break;
    case KEY_ED25519: r = ed25519_private_from(b, k.get()); break;
    default: r = SSH_ERR_KEY_TYPE_UNKNOWN; break;
    }
    if (r != 0) {
        ERR_clear_error();
        return r;
    }
    *keyp = k.release();
    return 0;
}

// The header of a container's decoded contents, up to the public key:
// magic, cipher and key derivation (both "none"), empty options, one key.
int read_container_header(struct sshbuf *decoded, const char *passphrase)
{
    if (sshbuf_len(decoded) < sizeof(PRIVATE_KEY_AUTH_MAGIC) ||
        memcmp(sshbuf_ptr(decoded), PRIVATE_KEY_AUTH_MAGIC, sizeof(PRIVATE_KEY_AUTH_MAGIC)) != 0)
        return SSH_ERR_INVALID_FORMAT;
    secret_cstring_owner cipher, kdf;
    const unsigned char *kdfopts;
    size_t kdfoptslen;
    uint32_t nkeys;
    int r;
    if ((r = sshbuf_consume(decoded, sizeof(PRIVATE_KEY_AUTH_MAGIC))) != 0 ||
        (r = get_owned_cstring(decoded, &cipher)) != 0 || (r = get_owned_cstring(decoded, &kdf)) != 0 ||
        (r = sshbuf_get_string_direct(decoded, &kdfopts, &kdfoptslen)) != 0 ||
        (r = sshbuf_get_u32(decoded, &nkeys)) != 0)
        return r;
    if (strcmp(cipher.get(), CONTAINER_NONE) != 0 || strcmp(kdf.get(), CONTAINER_NONE) != 0)
        return passphrase == nullptr || *passphrase == '\0' ? SSH_ERR_KEY_ENCRYPTED : SSH_ERR_KEY_CIPHER_UNSUPPORTED;
    if (kdfoptslen != 0 || nkeys != 1)
        return SSH_ERR_INVALID_FORMAT;
    return 0;
}

// The private section: check words, the key, its comment and the padding.
int read_private_section(struct sshbuf *privbuf, sshkey_owner *k, secret_cstring_owner *comment)
{
    // Two equal random words open the private section: on an encrypted key
    // they show whether it was decrypted; here they catch corruption.
    uint32_t check1, check2;
    int r;
    if ((r = sshbuf_get_u32(privbuf, &check1)) != 0 || (r = sshbuf_get_u32(privbuf, &check2)) != 0)
        return r;
    if (check1 != check2)
        return SSH_ERR_KEY_CORRUPT;
    struct sshkey *parsed = nullptr;
    r = parse_private_body(privbuf, &parsed);
    k->reset(parsed);
    if (r != 0 || (r = get_owned_cstring(privbuf, comment)) != 0)
        return r;
    // Padding: 1, 2, 3, ... up to the block size.
    for (size_t i = 1; sshbuf_len(privbuf) > 0; i++) {
        uint8_t pad;
        if ((r = sshbuf_get_u8(privbuf, &pad)) != 0)
            return r;
        if (pad != (uint8_t)i || i >= CONTAINER_BLOCK_SIZE)
            return SSH_ERR_INVALID_FORMAT;
    }
    return 0;
}

int parse_container(struct sshbuf *blob, struct sshkey **keyp, char **commentp, const char *passphrase)
{
    sshbuf_owner decoded(sshbuf_new());
    if (decoded == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    size_t space = skip_space(sshbuf_ptr(blob), sshbuf_len(blob));
    int r = dearmour(sshbuf_ptr(blob) + space, sshbuf_len(blob) - space, decoded.get());
    if (r != 0 || (r = read_container_header(decoded.get(), passphrase)) != 0)
        return r;
    const unsigned char *pubblob, *priv;
    size_t publen, privlen;
    struct sshkey *parsed = nullptr;
    if ((r = sshbuf_get_string_direct(decoded.get(), &pubblob, &publen)) != 0)
        return r;
    r = sshkey_from_blob(pubblob, publen, &parsed);
    sshkey_owner pub(parsed);
    if (r != 0 || (r = sshbuf_get_string_direct(decoded.get(), &priv, &privlen)) != 0)
        return r;
    if (sshbuf_len(decoded.get()) != 0)
        return SSH_ERR_UNEXPECTED_TRAILING_DATA;
    if (privlen < CONTAINER_BLOCK_SIZE || privlen % CONTAINER_BLOCK_SIZE != 0)
        return SSH_ERR_INVALID_FORMAT;
    sshbuf_owner privbuf(sshbuf_from(priv, privlen));
    if (privbuf == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    sshkey_owner k;
    secret_cstring_owner comment;
    if ((r = read_private_section(privbuf.get(), &k, &comment)) != 0)
        return r;
    if (!sshkey_equal_public(pub.get(), k.get()))
        return SSH_ERR_KEY_CORRUPT;
    *keyp = k.release();
    if (commentp != nullptr)
        *commentp = comment.release();
    return 0;
}

struct PassphraseRequest {
    const char *passphrase;
    int asked;
};

int pem_passphrase_cb(char *buf, int size, int rwflag, void *u)
{
    (void)rwflag;
    auto *req = static_cast<PassphraseRequest *>(u);
    req->asked = 1;
    if (req->passphrase == nullptr || *req->passphrase == '\0')
        return -1;
    size_t len = strlen(req->passphrase);
    if (size <= 0 || len >= (size_t)size)
        return -1;
    memcpy(buf, req->passphrase, len);
    return (int)len;
}

// The key's values as a library key, checked as the container's are.
int key_values_from_evp(EVP_PKEY *pk, struct sshkey *k)
{
    switch (k->type) {
    case KEY_RSA:
        if ((k->rsa = EVP_PKEY_get1_RSA(pk)) == nullptr)
            return SSH_ERR_LIBCRYPTO_ERROR;
        return sshkey_check_rsa_length(k->rsa);
    case KEY_DSA:
        if ((k->dsa = EVP_PKEY_get1_DSA(pk)) == nullptr)
            return SSH_ERR_LIBCRYPTO_ERROR;
        return sshkey_check_dsa(k->dsa);
    case KEY_ECDSA:
        if ((k->ecdsa = EVP_PKEY_get1_EC_KEY(pk)) == nullptr)
            return SSH_ERR_LIBCRYPTO_ERROR;
        k->ecdsa_nid = EC_GROUP_get_curve_name(EC_KEY_get0_group(k->ecdsa));
        if (sshkey_curve_nid_to_name(k->ecdsa_nid) == nullptr)
            return SSH_ERR_EC_CURVE_INVALID;
        return sshkey_ec_validate_private(k->ecdsa);
    case KEY_ED25519: {
        unsigned char sk[ED25519_SK_SZ];
        size_t sklen = ED25519_SK_SZ - ED25519_PK_SZ, pklen = ED25519_PK_SZ;
        int r;
        if (EVP_PKEY_get_raw_private_key(pk, sk, &sklen) != 1 || sklen != ED25519_SK_SZ - ED25519_PK_SZ ||
            EVP_PKEY_get_raw_public_key(pk, sk + sklen, &pklen) != 1 || pklen != ED25519_PK_SZ)
            r = SSH_ERR_LIBCRYPTO_ERROR;
        else
            r = sshkey_set_ed25519(k, sk + sklen, sk);
        OPENSSL_cleanse(sk, sizeof(sk));
        return r;
    }
    default: return SSH_ERR_KEY_TYPE_UNKNOWN;
    }
}

int key_from_evp(EVP_PKEY *pk, struct sshkey **keyp)
{
    int type;
    switch (EVP_PKEY_get_base_id(pk)) {
    case EVP_PKEY_RSA: type = KEY_RSA; break;
    case EVP_PKEY_DSA: type = KEY_DSA; break;
    case EVP_PKEY_EC: type = KEY_ECDSA; break;
    case EVP_PKEY_ED25519: type = KEY_ED25519; break;
    default: return SSH_ERR_KEY_TYPE_UNKNOWN;
    }
    sshkey_owner k(sshkey_new(type));
    if (k == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    int r = key_values_from_evp(pk, k.get());
    if (r != 0)
        return r;
    *keyp = k.release();
    return 0;
}

int parse_pem(struct sshbuf *blob, const char *passphrase, struct sshkey **keyp)
{
    if (sshbuf_len(blob) > (size_t)INT32_MAX)
        return SSH_ERR_FILE_TOO_LARGE;
    bio_owner bio(BIO_new_mem_buf(sshbuf_ptr(blob), (int)sshbuf_len(blob)));
    if (bio == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    PassphraseRequest req = {passphrase, 0};
    evp_pkey_owner pk(PEM_read_bio_PrivateKey(bio.get(), nullptr, pem_passphrase_cb, &req));
    bio.reset();
    int r;
    if (pk == nullptr) {
        if (req.asked)
            r = passphrase == nullptr || *passphrase == '\0' ? SSH_ERR_KEY_ENCRYPTED : SSH_ERR_KEY_WRONG_PASSPHRASE;
        else
            r = SSH_ERR_INVALID_FORMAT;
    } else {
        r = key_from_evp(pk.get(), keyp);
    }
    ERR_clear_error();
    return r;
}

} // namespace

int sshkey_parse_private_fileblob_type(struct sshbuf *blob, int type, const char *passphrase, struct sshkey **keyp,
                                       char **commentp)
{
    if (keyp != nullptr)
        *keyp = nullptr;
    if (commentp != nullptr)
        *commentp = nullptr;
    if (blob == nullptr || keyp == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    if (sshbuf_len(blob) > SSHKEY_MAX_FILE_SIZE)
        return SSH_ERR_FILE_TOO_LARGE;
    const unsigned char *p = sshbuf_ptr(blob);
    size_t off = skip_space(p, sshbuf_len(blob));
    struct sshkey *parsed = nullptr;
    char *comment_raw = nullptr;
    int r;
    if (starts_with(p + off, sshbuf_len(blob) - off, PRIVATE_KEY_ARMOUR_BEGIN))
        r = parse_container(blob, &parsed, commentp != nullptr ? &comment_raw : nullptr, passphrase);
    else if (starts_with(p + off, sshbuf_len(blob) - off, PEM_BEGIN))
        r = parse_pem(blob, passphrase, &parsed);
    else
        r = SSH_ERR_INVALID_FORMAT;
    sshkey_owner k(parsed);
    secret_cstring_owner comment(comment_raw);
    if (r == 0 && type != KEY_UNSPEC && k->type != type)
        r = SSH_ERR_KEY_TYPE_MISMATCH;
    if (r != 0)
        return r;
    *keyp = k.release();
    if (commentp != nullptr)
        *commentp = comment.release();
    return 0;
}

int sshkey_load_private_type_fd(int fd, int type, const char *passphrase, struct sshkey **keyp, char **commentp)
{
    if (keyp != nullptr)
        *keyp = nullptr;
    if (commentp != nullptr)
        *commentp = nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return SSH_ERR_SYSTEM_ERROR;
    if (S_ISREG(st.st_mode) && (uintmax_t)st.st_size > SSHKEY_MAX_FILE_SIZE)
        return SSH_ERR_FILE_TOO_LARGE;
    sshbuf_owner owned(sshbuf_new());
    struct sshbuf *blob = owned.get();
    if (blob == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    int r = 0;
    unsigned char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            r = SSH_ERR_SYSTEM_ERROR;
            break;
        }
        if (n == 0)
            break;
        if (sshbuf_len(blob) + (size_t)n > SSHKEY_MAX_FILE_SIZE) {
            r = SSH_ERR_FILE_TOO_LARGE;
            break;
        }
        if ((r = sshbuf_put(blob, chunk, (size_t)n)) != 0)
            break;
    }
    OPENSSL_cleanse(chunk, sizeof(chunk));
    if (r == 0)
        r = sshkey_parse_private_fileblob_type(blob, type, passphrase, keyp, commentp);
    int saved = errno;
    owned.reset();  // wipes the file's bytes
    errno = saved;
    return r;
}
