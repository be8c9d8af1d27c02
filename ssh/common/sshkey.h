// Public and private keys: RSA, ECDSA (nistp256, nistp384, nistp521),
// Ed25519 and DSA, on OpenSSL libcrypto.
//
// Public keys travel as blobs in the SSH wire format; signatures are a
// string with the algorithm name followed by a string with the signature
// bytes. Private keys are read from the armoured files ssh-keygen writes
// (unencrypted) and from PEM files (PKCS#1, PKCS#8, SEC1; encrypted PEM only
// with the right passphrase).
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

struct sshbuf;

// Key type numbers. Certificate and security-key types are known by name
// only (for algorithm lists); no key operation accepts them.
enum sshkey_types {
    KEY_RSA = 0,
    KEY_DSA = 1,
    KEY_ECDSA = 2,
    KEY_ED25519 = 3,
    KEY_RSA_CERT = 4,
    KEY_DSA_CERT = 5,
    KEY_ECDSA_CERT = 6,
    KEY_ED25519_CERT = 7,
    KEY_ECDSA_SK = 8,
    KEY_ED25519_SK = 9,
    KEY_UNSPEC = 10,
    KEY_ECDSA_SK_CERT = 11,
    KEY_ED25519_SK_CERT = 12,
};

// sshkey.flags: the private operations are done outside this process (the
// RSA object's method is a token's); the key holds no private values.
inline constexpr int SSHKEY_FLAG_EXT = 0x0001;

inline constexpr size_t ED25519_PK_SZ = 32;
inline constexpr size_t ED25519_SK_SZ = 64;
// Smallest and largest RSA modulus accepted, in bits.
inline constexpr int SSH_RSA_MINIMUM_MODULUS_SIZE = 1024;
inline constexpr int SSHBUF_MAX_BIGNUM_BITS = 16384;

// Fingerprint representations.
enum sshkey_fp_rep {
    SSH_FP_DEFAULT = 0,  // MD5: hex; other digests: base64
    SSH_FP_HEX = 1,      // "MD5:aa:bb:..." (digest name, colon, hex pairs)
    SSH_FP_BASE64 = 2,   // "SHA256:..." (digest name, colon, base64 without padding)
    SSH_FP_BUBBLEBABBLE = 3,
};

struct sshkey {
    int type;                  // KEY_*
    int flags;                 // SSHKEY_FLAG_*
    RSA *rsa;                  // KEY_RSA; owned: sshkey_free frees it
    DSA *dsa;                  // KEY_DSA
    int ecdsa_nid;             // KEY_ECDSA: curve (NID_X9_62_prime256v1, ...)
    EC_KEY *ecdsa;             // KEY_ECDSA
    unsigned char *ed25519_pk; // KEY_ED25519: ED25519_PK_SZ bytes
    EVP_PKEY *ed25519_sk;      // KEY_ED25519 private key, or nullptr
};

// New key of the given type with no key material (rsa, dsa, ecdsa and
// ed25519 members are nullptr; assign them, the key then owns them), or
// nullptr when memory is short.
struct sshkey *sshkey_new(int type);
void sshkey_free(struct sshkey *k);

// Short type name for messages: "RSA", "DSA", "ECDSA", "ED25519", or
// "unknown".
const char *sshkey_type(const struct sshkey *k);
// Wire name: "ssh-rsa", "ssh-dss", "ecdsa-sha2-nistp256", "ssh-ed25519", ...
const char *sshkey_ssh_name(const struct sshkey *k);
// Type of a wire name (also signature names such as "rsa-sha2-512", and the
// short names of plain types, case ignored); KEY_UNSPEC for unknown names.
int sshkey_type_from_name(const char *name);
// Curve of an ECDSA wire name, or -1.
int sshkey_ecdsa_nid_from_name(const char *name);
// "nistp256", "nistp384", "nistp521" for a curve, or nullptr.
const char *sshkey_curve_nid_to_name(int nid);
// Size in bits (RSA and DSA modulus, curve size, 256 for Ed25519), 0 if unknown.
unsigned sshkey_size(const struct sshkey *k);
// 1 if the key holds private values (or its private operations are external).
int sshkey_is_private(const struct sshkey *k);

// 1 if both keys are of the same type with the same public values.
int sshkey_equal_public(const struct sshkey *a, const struct sshkey *b);
int sshkey_equal(const struct sshkey *a, const struct sshkey *b);

// Parses a public-key blob; every byte must be used.
int sshkey_from_blob(const unsigned char *blob, size_t len, struct sshkey **keyp);
// Parses the whole of b as a blob.
int sshkey_fromb(struct sshbuf *b, struct sshkey **keyp);
// Reads a blob held in a string of b.
int sshkey_froms(struct sshbuf *b, struct sshkey **keyp);
// Writes the public-key blob into new memory (free() it).
int sshkey_to_blob(const struct sshkey *k, unsigned char **blobp, size_t *lenp);
// Appends the blob / the blob as a string.
int sshkey_putb(const struct sshkey *k, struct sshbuf *b);
int sshkey_puts(const struct sshkey *k, struct sshbuf *b);

// Fingerprint text of the key's blob (free() it), or nullptr.
char *sshkey_fingerprint(const struct sshkey *k, int dgst_alg, int dgst_rep);
int sshkey_fingerprint_raw(const struct sshkey *k, int dgst_alg, unsigned char **retp, size_t *lenp);

// Signs data. alg chooses the signature algorithm of an RSA key
// ("rsa-sha2-512", "rsa-sha2-256" or "ssh-rsa"); nullptr chooses
// "rsa-sha2-512". Other keys have one algorithm: alg must be nullptr or its
// name. compat is reserved (pass 0). The signature (algorithm name string,
// then signature string) is new memory in *sigp (free() it).
int sshkey_sign(const struct sshkey *key, unsigned char **sigp, size_t *lenp, const unsigned char *data,
                size_t datalen, const char *alg, unsigned compat);
// 0 if sig is a valid signature of data by key; an RSA signature must use
// alg when alg is given.
int sshkey_verify(const struct sshkey *key, const unsigned char *sig, size_t siglen, const unsigned char *data,
                  size_t datalen, const char *alg, unsigned compat);
// Algorithm name of a signature, as new text in *sigtypep.
int sshkey_get_sigtype(const unsigned char *sig, size_t siglen, char **sigtypep);

// Reads a private key file from fd (not closed). type KEY_UNSPEC accepts any
// type; another type makes a key of a different type SSH_ERR_KEY_TYPE_MISMATCH.
// passphrase may be nullptr or "". commentp may be nullptr; PEM files have no
// comment (nullptr).
int sshkey_load_private_type_fd(int fd, int type, const char *passphrase, struct sshkey **keyp, char **commentp);
// The same for file contents already in memory.
int sshkey_parse_private_fileblob_type(struct sshbuf *blob, int type, const char *passphrase, struct sshkey **keyp,
                                       char **commentp);
// Largest private key file read, in bytes.
inline constexpr size_t SSHKEY_MAX_FILE_SIZE = 1024 * 1024;
