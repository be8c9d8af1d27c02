// Private key files: the armoured key container written by ssh-keygen
// (unencrypted) and PEM files handled by libcrypto.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "ssh/common/sshbuf.h"
#include "ssh/common/wire_names.h"
#include "ssh/common/sshkey.h"
#include "ssh/common/sshkey_internal.h"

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
    auto *text = static_cast<char *>(malloc(textlen + 1));
    if (text == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    memcpy(text, p, textlen);
    text[textlen] = '\0';
    int r = memchr(text, '\0', textlen) != nullptr ? SSH_ERR_INVALID_FORMAT : sshbuf_b64tod(decoded, text);
    free(text);
    return r;
}

// Reads the private values of one key from a container's private section.
int parse_private_body(struct sshbuf *b, struct sshkey **keyp)
{
    *keyp = nullptr;
    char *name = nullptr;
    int r = sshbuf_get_cstring(b, &name, nullptr);
    if (r != 0)
        return r;
    int type = sshkey_type_from_name(name);
    struct sshkey *k = sshkey_new(type);
    if (k == nullptr) {
        free(name);
        return SSH_ERR_ALLOC_FAIL;
    }
    BIGNUM *bn[6] = {};
    switch (strcmp(name, sshkey_ssh_name(k)) == 0 || type == KEY_ECDSA ? type : KEY_UNSPEC) {
    case KEY_RSA: {
        // n, e, d, iqmp, p, q
        for (int i = 0; i < 6 && r == 0; i++)
            r = sshbuf_get_bignum2(b, &bn[i]);
        if (r != 0)
            break;
        BN_CTX *ctx = BN_CTX_new();
        BIGNUM *dmp1 = BN_new(), *dmq1 = BN_new(), *t = BN_new();
        r = SSH_ERR_LIBCRYPTO_ERROR;
        if (ctx != nullptr && dmp1 != nullptr && dmq1 != nullptr && t != nullptr &&
            BN_mul(t, bn[4], bn[5], ctx) == 1) {
            r = SSH_ERR_KEY_CORRUPT;
            // n = p q, and q iqmp = 1 (mod p)
            if (BN_cmp(t, bn[0]) == 0 && !BN_is_zero(bn[4]) && !BN_is_zero(bn[5]) &&
                BN_mod_mul(t, bn[5], bn[3], bn[4], ctx) == 1 && BN_is_one(t) && BN_sub(t, bn[4], BN_value_one()) == 1 &&
                BN_mod(dmp1, bn[2], t, ctx) == 1 && BN_sub(t, bn[5], BN_value_one()) == 1 &&
                BN_mod(dmq1, bn[2], t, ctx) == 1) {
                r = SSH_ERR_LIBCRYPTO_ERROR;
                if ((k->rsa = RSA_new()) != nullptr && RSA_set0_key(k->rsa, bn[0], bn[1], bn[2]) == 1) {
                    bn[0] = bn[1] = bn[2] = nullptr;
                    if (RSA_set0_factors(k->rsa, bn[4], bn[5]) == 1) {
                        bn[4] = bn[5] = nullptr;
                        if (RSA_set0_crt_params(k->rsa, dmp1, dmq1, bn[3]) == 1) {
                            dmp1 = dmq1 = nullptr;
                            bn[3] = nullptr;
                            r = sshkey_check_rsa_length(k->rsa);
                        }
                    }
                }
            }
        }
        BN_free(dmp1);
        BN_free(dmq1);
        BN_free(t);
        BN_CTX_free(ctx);
        break;
    }
    case KEY_DSA: {
        // p, q, g, public, private
        for (int i = 0; i < 5 && r == 0; i++)
            r = sshbuf_get_bignum2(b, &bn[i]);
        if (r != 0)
            break;
        r = SSH_ERR_LIBCRYPTO_ERROR;
        if ((k->dsa = DSA_new()) != nullptr && DSA_set0_pqg(k->dsa, bn[0], bn[1], bn[2]) == 1) {
            bn[0] = bn[1] = bn[2] = nullptr;
            if (DSA_set0_key(k->dsa, bn[3], bn[4]) == 1) {
                bn[3] = bn[4] = nullptr;
                r = sshkey_check_dsa(k->dsa);
            }
        }
        break;
    }
    case KEY_ECDSA: {
        // curve name, public point, private scalar
        char *curve = nullptr;
        k->ecdsa_nid = sshkey_ecdsa_nid_from_name(name);
        if ((r = sshbuf_get_cstring(b, &curve, nullptr)) != 0)
            break;
        int nid = sshkey_curve_name_to_nid(curve);
        free(curve);
        if (k->ecdsa_nid < 0 || nid != k->ecdsa_nid) {
            r = SSH_ERR_EC_CURVE_INVALID;
            break;
        }
        if ((r = sshbuf_get_ec_public(b, nid, &k->ecdsa)) != 0 || (r = sshbuf_get_bignum2(b, &bn[0])) != 0)
            break;
        if (EC_KEY_set_private_key(k->ecdsa, bn[0]) != 1) {
            r = SSH_ERR_LIBCRYPTO_ERROR;
            break;
        }
        r = sshkey_ec_validate_private(k->ecdsa);
        break;
    }
    case KEY_ED25519: {
        const unsigned char *pk, *sk;
        size_t pklen, sklen;
        if ((r = sshbuf_get_string_direct(b, &pk, &pklen)) != 0 || (r = sshbuf_get_string_direct(b, &sk, &sklen)) != 0)
            break;
        if (pklen != ED25519_PK_SZ || sklen != ED25519_SK_SZ) {
            r = SSH_ERR_INVALID_FORMAT;
            break;
        }
        r = sshkey_set_ed25519(k, pk, sk);
        break;
    }
    default: r = SSH_ERR_KEY_TYPE_UNKNOWN; break;
    }
    for (auto *v : bn)
        BN_clear_free(v);
    free(name);
    if (r != 0) {
        ERR_clear_error();
        sshkey_free(k);
        return r;
    }
    *keyp = k;
    return 0;
}

int parse_container(struct sshbuf *blob, struct sshkey **keyp, char **commentp, const char *passphrase)
{
    struct sshbuf *decoded = sshbuf_new();
    if (decoded == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    char *cipher = nullptr, *kdf = nullptr, *comment = nullptr;
    const unsigned char *kdfopts, *pubblob, *priv;
    size_t kdfoptslen, publen, privlen;
    uint32_t nkeys, check1, check2;
    struct sshkey *pub = nullptr, *k = nullptr;
    struct sshbuf *privbuf = nullptr;
    int r = dearmour(sshbuf_ptr(blob) + skip_space(sshbuf_ptr(blob), sshbuf_len(blob)),
                     sshbuf_len(blob) - skip_space(sshbuf_ptr(blob), sshbuf_len(blob)), decoded);
    if (r != 0)
        goto out;
    if (sshbuf_len(decoded) < sizeof(PRIVATE_KEY_AUTH_MAGIC) ||
        memcmp(sshbuf_ptr(decoded), PRIVATE_KEY_AUTH_MAGIC, sizeof(PRIVATE_KEY_AUTH_MAGIC)) != 0) {
        r = SSH_ERR_INVALID_FORMAT;
        goto out;
    }
    if ((r = sshbuf_consume(decoded, sizeof(PRIVATE_KEY_AUTH_MAGIC))) != 0 ||
        (r = sshbuf_get_cstring(decoded, &cipher, nullptr)) != 0 || (r = sshbuf_get_cstring(decoded, &kdf, nullptr)) != 0 ||
        (r = sshbuf_get_string_direct(decoded, &kdfopts, &kdfoptslen)) != 0 ||
        (r = sshbuf_get_u32(decoded, &nkeys)) != 0)
        goto out;
    if (strcmp(cipher, CONTAINER_NONE) != 0 || strcmp(kdf, CONTAINER_NONE) != 0) {
        r = passphrase == nullptr || *passphrase == '\0' ? SSH_ERR_KEY_ENCRYPTED : SSH_ERR_KEY_CIPHER_UNSUPPORTED;
        goto out;
    }
    if (kdfoptslen != 0 || nkeys != 1) {
        r = SSH_ERR_INVALID_FORMAT;
        goto out;
    }
    if ((r = sshbuf_get_string_direct(decoded, &pubblob, &publen)) != 0 ||
        (r = sshkey_from_blob(pubblob, publen, &pub)) != 0 ||
        (r = sshbuf_get_string_direct(decoded, &priv, &privlen)) != 0)
        goto out;
    if (sshbuf_len(decoded) != 0) {
        r = SSH_ERR_UNEXPECTED_TRAILING_DATA;
        goto out;
    }
    if (privlen < CONTAINER_BLOCK_SIZE || privlen % CONTAINER_BLOCK_SIZE != 0) {
        r = SSH_ERR_INVALID_FORMAT;
        goto out;
    }
    if ((privbuf = sshbuf_from(priv, privlen)) == nullptr) {
        r = SSH_ERR_ALLOC_FAIL;
        goto out;
    }
    // Two equal random words open the private section: on an encrypted key
    // they show whether it was decrypted; here they catch corruption.
    if ((r = sshbuf_get_u32(privbuf, &check1)) != 0 || (r = sshbuf_get_u32(privbuf, &check2)) != 0)
        goto out;
    if (check1 != check2) {
        r = SSH_ERR_KEY_CORRUPT;
        goto out;
    }
    if ((r = parse_private_body(privbuf, &k)) != 0 || (r = sshbuf_get_cstring(privbuf, &comment, nullptr)) != 0)
        goto out;
    // Padding: 1, 2, 3, ... up to the block size.
    for (size_t i = 1; sshbuf_len(privbuf) > 0; i++) {
        uint8_t pad;
        if ((r = sshbuf_get_u8(privbuf, &pad)) != 0)
            goto out;
        if (pad != (uint8_t)i || i >= CONTAINER_BLOCK_SIZE) {
            r = SSH_ERR_INVALID_FORMAT;
            goto out;
        }
    }
    if (!sshkey_equal_public(pub, k)) {
        r = SSH_ERR_KEY_CORRUPT;
        goto out;
    }
    *keyp = k;
    k = nullptr;
    if (commentp != nullptr) {
        *commentp = comment;
        comment = nullptr;
    }
out:
    free(cipher);
    free(kdf);
    free(comment);
    sshkey_free(pub);
    sshkey_free(k);
    sshbuf_free(privbuf);
    sshbuf_free(decoded);
    return r;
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

int key_from_evp(EVP_PKEY *pk, struct sshkey **keyp)
{
    struct sshkey *k = nullptr;
    int r = 0;
    switch (EVP_PKEY_get_base_id(pk)) {
    case EVP_PKEY_RSA:
        if ((k = sshkey_new(KEY_RSA)) == nullptr)
            return SSH_ERR_ALLOC_FAIL;
        if ((k->rsa = EVP_PKEY_get1_RSA(pk)) == nullptr)
            r = SSH_ERR_LIBCRYPTO_ERROR;
        else
            r = sshkey_check_rsa_length(k->rsa);
        break;
    case EVP_PKEY_DSA:
        if ((k = sshkey_new(KEY_DSA)) == nullptr)
            return SSH_ERR_ALLOC_FAIL;
        if ((k->dsa = EVP_PKEY_get1_DSA(pk)) == nullptr)
            r = SSH_ERR_LIBCRYPTO_ERROR;
        else
            r = sshkey_check_dsa(k->dsa);
        break;
    case EVP_PKEY_EC:
        if ((k = sshkey_new(KEY_ECDSA)) == nullptr)
            return SSH_ERR_ALLOC_FAIL;
        if ((k->ecdsa = EVP_PKEY_get1_EC_KEY(pk)) == nullptr) {
            r = SSH_ERR_LIBCRYPTO_ERROR;
            break;
        }
        k->ecdsa_nid = EC_GROUP_get_curve_name(EC_KEY_get0_group(k->ecdsa));
        if (sshkey_curve_nid_to_name(k->ecdsa_nid) == nullptr)
            r = SSH_ERR_EC_CURVE_INVALID;
        else
            r = sshkey_ec_validate_private(k->ecdsa);
        break;
    case EVP_PKEY_ED25519: {
        unsigned char sk[ED25519_SK_SZ];
        size_t sklen = ED25519_SK_SZ - ED25519_PK_SZ, pklen = ED25519_PK_SZ;
        if ((k = sshkey_new(KEY_ED25519)) == nullptr)
            return SSH_ERR_ALLOC_FAIL;
        if (EVP_PKEY_get_raw_private_key(pk, sk, &sklen) != 1 || sklen != ED25519_SK_SZ - ED25519_PK_SZ ||
            EVP_PKEY_get_raw_public_key(pk, sk + sklen, &pklen) != 1 || pklen != ED25519_PK_SZ)
            r = SSH_ERR_LIBCRYPTO_ERROR;
        else
            r = sshkey_set_ed25519(k, sk + sklen, sk);
        OPENSSL_cleanse(sk, sizeof(sk));
        break;
    }
    default: return SSH_ERR_KEY_TYPE_UNKNOWN;
    }
    if (r != 0) {
        sshkey_free(k);
        return r;
    }
    *keyp = k;
    return 0;
}

int parse_pem(struct sshbuf *blob, const char *passphrase, struct sshkey **keyp)
{
    if (sshbuf_len(blob) > (size_t)INT32_MAX)
        return SSH_ERR_FILE_TOO_LARGE;
    BIO *bio = BIO_new_mem_buf(sshbuf_ptr(blob), (int)sshbuf_len(blob));
    if (bio == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    PassphraseRequest req = {passphrase, 0};
    EVP_PKEY *pk = PEM_read_bio_PrivateKey(bio, nullptr, pem_passphrase_cb, &req);
    BIO_free(bio);
    int r;
    if (pk == nullptr) {
        if (req.asked)
            r = passphrase == nullptr || *passphrase == '\0' ? SSH_ERR_KEY_ENCRYPTED : SSH_ERR_KEY_WRONG_PASSPHRASE;
        else
            r = SSH_ERR_INVALID_FORMAT;
    } else {
        r = key_from_evp(pk, keyp);
        EVP_PKEY_free(pk);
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
    struct sshkey *k = nullptr;
    int r;
    if (starts_with(p + off, sshbuf_len(blob) - off, PRIVATE_KEY_ARMOUR_BEGIN))
        r = parse_container(blob, &k, commentp, passphrase);
    else if (starts_with(p + off, sshbuf_len(blob) - off, PEM_BEGIN))
        r = parse_pem(blob, passphrase, &k);
    else
        r = SSH_ERR_INVALID_FORMAT;
    if (r == 0 && type != KEY_UNSPEC && k->type != type)
        r = SSH_ERR_KEY_TYPE_MISMATCH;
    if (r != 0) {
        sshkey_free(k);
        if (commentp != nullptr) {
            free(*commentp);
            *commentp = nullptr;
        }
        return r;
    }
    *keyp = k;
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
    if (S_ISREG(st.st_mode) && st.st_size > SSHKEY_MAX_FILE_SIZE)
        return SSH_ERR_FILE_TOO_LARGE;
    struct sshbuf *blob = sshbuf_new();
    if (blob == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    int r = 0;
    for (;;) {
        unsigned char chunk[4096];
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
        OPENSSL_cleanse(chunk, sizeof(chunk));
    }
    if (r == 0)
        r = sshkey_parse_private_fileblob_type(blob, type, passphrase, keyp, commentp);
    int saved = errno;
    sshbuf_free(blob);  // wipes the file's bytes
    errno = saved;
    return r;
}
