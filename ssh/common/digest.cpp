#include "ssh/common/digest.h"

#include <strings.h>

#include <openssl/evp.h>

#include "ssh/common/error_codes.h"

namespace {

struct DigestInfo {
    int alg;
    const char *name;
    size_t bytes;
    const EVP_MD *(*md)(void);
};

const DigestInfo digests[] = {
    {SSH_DIGEST_MD5, "MD5", 16, EVP_md5},
    {SSH_DIGEST_SHA1, "SHA1", 20, EVP_sha1},
    {SSH_DIGEST_SHA256, "SHA256", 32, EVP_sha256},
    {SSH_DIGEST_SHA384, "SHA384", 48, EVP_sha384},
    {SSH_DIGEST_SHA512, "SHA512", 64, EVP_sha512},
};

const DigestInfo *digest_by_number(int alg)
{
    for (const auto &d : digests)
        if (d.alg == alg)
            return &d;
    return nullptr;
}

} // namespace

int ssh_digest_alg_by_name(const char *name)
{
    if (name == nullptr)
        return -1;
    for (const auto &d : digests)
        if (strcasecmp(name, d.name) == 0)
            return d.alg;
    return -1;
}

const char *ssh_digest_alg_name(int alg)
{
    const DigestInfo *d = digest_by_number(alg);
    return d == nullptr ? nullptr : d->name;
}

size_t ssh_digest_bytes(int alg)
{
    const DigestInfo *d = digest_by_number(alg);
    return d == nullptr ? 0 : d->bytes;
}

int ssh_digest_memory(int alg, const void *m, size_t mlen, unsigned char *d, size_t dlen)
{
    const DigestInfo *info = digest_by_number(alg);
    if (info == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    if (dlen < info->bytes)
        return SSH_ERR_INVALID_ARGUMENT;
    unsigned int len = 0;
    if (EVP_Digest(m, mlen, d, &len, info->md(), nullptr) != 1)
        return SSH_ERR_LIBCRYPTO_ERROR;
    return 0;
}
