// Key objects: type names, sizes and equality.
#include "ssh/common/sshkey.h"
#include "ssh/common/wire_names.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include <openssl/bn.h>
#include <openssl/obj_mac.h>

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
    freezero(k->ed25519_pk, ED25519_PK_SZ);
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
