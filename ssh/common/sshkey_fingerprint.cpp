// Key fingerprints: the digest of the public-key blob and its text forms.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/owners/owners.h"
#include "ssh/common/digest.h"
#include "ssh/common/sshbuf.h"
#include "ssh/common/sshkey.h"

int sshkey_fingerprint_raw(const struct sshkey *k, int dgst_alg, unsigned char **retp, size_t *lenp)
{
    if (retp != nullptr)
        *retp = nullptr;
    if (lenp != nullptr)
        *lenp = 0;
    size_t dlen = ssh_digest_bytes(dgst_alg);
    if (dlen == 0)
        return SSH_ERR_INVALID_ARGUMENT;
    unsigned char *blob_raw;
    size_t blen;
    int r = sshkey_to_blob(k, &blob_raw, &blen);
    if (r != 0)
        return r;
    malloc_owner<unsigned char> blob(blob_raw);
    malloc_owner<unsigned char> ret(static_cast<unsigned char *>(malloc(SSH_DIGEST_MAX_LENGTH)));
    if (ret == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    if ((r = ssh_digest_memory(dgst_alg, blob.get(), blen, ret.get(), SSH_DIGEST_MAX_LENGTH)) != 0)
        return r;
    if (retp != nullptr)
        *retp = ret.release();
    if (lenp != nullptr)
        *lenp = dlen;
    return 0;
}

namespace {

char *fingerprint_hex(const char *alg, const unsigned char *raw, size_t len)
{
    size_t rlen = strlen(alg) + 1 + len * 3 + 1;
    auto *ret = static_cast<char *>(malloc(rlen));
    if (ret == nullptr)
        return nullptr;
    size_t o = (size_t)snprintf(ret, rlen, "%s:", alg);
    for (size_t i = 0; i < len; i++)
        o += (size_t)snprintf(ret + o, rlen - o, i == 0 ? "%02x" : ":%02x", raw[i]);
    return ret;
}

char *fingerprint_b64(const char *alg, const unsigned char *raw, size_t len)
{
    malloc_owner<char> b64(sshbuf_b64_encode(raw, len, 0));
    if (b64 == nullptr)
        return nullptr;
    size_t rlen = strlen(alg) + 1 + strlen(b64.get()) + 1;
    auto *ret = static_cast<char *>(malloc(rlen));
    if (ret != nullptr)
        snprintf(ret, rlen, "%s:%s", alg, b64.get());
    return ret;
}

// The "bubble babble" encoding: alternating consonants and vowels, five
// letters per two bytes, with a checksum seed carried along.
char *fingerprint_bubblebabble(const unsigned char *raw, size_t len)
{
    static const char vowels[] = "aeiouy";
    static const char consonants[] = "bcdfghklmnprstvzx";
    size_t rounds = len / 2 + 1;
    auto *ret = static_cast<char *>(calloc(rounds, 6 + 1));
    if (ret == nullptr)
        return nullptr;
    size_t j = 0;
    unsigned seed = 1;
    ret[j++] = 'x';
    for (size_t i = 0; i < rounds; i++) {
        if (i + 1 < rounds || len % 2 != 0) {
            unsigned b1 = raw[2 * i];
            ret[j++] = vowels[(((b1 >> 6) & 3) + seed) % 6];
            ret[j++] = consonants[(b1 >> 2) & 15];
            ret[j++] = vowels[((b1 & 3) + seed / 6) % 6];
            if (i + 1 < rounds) {
                unsigned b2 = raw[2 * i + 1];
                ret[j++] = consonants[(b2 >> 4) & 15];
                ret[j++] = '-';
                ret[j++] = consonants[b2 & 15];
                seed = (seed * 5 + b1 * 7 + b2) % 36;
            }
        } else {
            ret[j++] = vowels[seed % 6];
            ret[j++] = consonants[16];
            ret[j++] = vowels[seed / 6];
        }
    }
    ret[j++] = 'x';
    ret[j] = '\0';
    return ret;
}

} // namespace

char *sshkey_fingerprint(const struct sshkey *k, int dgst_alg, int dgst_rep)
{
    unsigned char *raw_bytes;
    size_t len;
    if (sshkey_fingerprint_raw(k, dgst_alg, &raw_bytes, &len) != 0)
        return nullptr;
    malloc_owner<unsigned char> raw(raw_bytes);
    const char *alg = ssh_digest_alg_name(dgst_alg);
    switch (dgst_rep) {
    case SSH_FP_DEFAULT:
        return dgst_alg == SSH_DIGEST_MD5 ? fingerprint_hex(alg, raw.get(), len) : fingerprint_b64(alg, raw.get(), len);
    case SSH_FP_HEX: return fingerprint_hex(alg, raw.get(), len);
    case SSH_FP_BASE64: return fingerprint_b64(alg, raw.get(), len);
    case SSH_FP_BUBBLEBABBLE: return fingerprint_bubblebabble(raw.get(), len);
    default: return nullptr;
    }
}
