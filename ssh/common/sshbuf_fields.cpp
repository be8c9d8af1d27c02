// Reading and writing integers, strings and bignums in SSH wire encoding.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ssh/common/sshbuf.h"

uint32_t get_u32(const void *p)
{
    const auto *b = static_cast<const unsigned char *>(p);
    return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | (uint32_t)b[3];
}

uint16_t get_u16(const void *p)
{
    const auto *b = static_cast<const unsigned char *>(p);
    return (uint16_t)(b[0] << 8 | b[1]);
}

uint64_t get_u64(const void *p)
{
    const auto *b = static_cast<const unsigned char *>(p);
    return (uint64_t)get_u32(b) << 32 | get_u32(b + 4);
}

void put_u32(void *p, uint32_t v)
{
    auto *b = static_cast<unsigned char *>(p);
    b[0] = (unsigned char)(v >> 24);
    b[1] = (unsigned char)(v >> 16);
    b[2] = (unsigned char)(v >> 8);
    b[3] = (unsigned char)v;
}

void put_u16(void *p, uint16_t v)
{
    auto *b = static_cast<unsigned char *>(p);
    b[0] = (unsigned char)(v >> 8);
    b[1] = (unsigned char)v;
}

void put_u64(void *p, uint64_t v)
{
    auto *b = static_cast<unsigned char *>(p);
    put_u32(b, (uint32_t)(v >> 32));
    put_u32(b + 4, (uint32_t)v);
}

int sshbuf_get(struct sshbuf *buf, void *v, size_t len)
{
    if (buf == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    if (len > sshbuf_len(buf))
        return SSH_ERR_MESSAGE_INCOMPLETE;
    if (v != nullptr && len != 0)
        memcpy(v, sshbuf_ptr(buf), len);
    return sshbuf_consume(buf, len);
}

int sshbuf_get_u8(struct sshbuf *buf, uint8_t *valp)
{
    return sshbuf_get(buf, valp, 1);
}

int sshbuf_get_u16(struct sshbuf *buf, uint16_t *valp)
{
    if (sshbuf_len(buf) < 2)
        return buf == nullptr ? SSH_ERR_INVALID_ARGUMENT : SSH_ERR_MESSAGE_INCOMPLETE;
    if (valp != nullptr)
        *valp = get_u16(sshbuf_ptr(buf));
    return sshbuf_consume(buf, 2);
}

int sshbuf_get_u32(struct sshbuf *buf, uint32_t *valp)
{
    if (sshbuf_len(buf) < 4)
        return buf == nullptr ? SSH_ERR_INVALID_ARGUMENT : SSH_ERR_MESSAGE_INCOMPLETE;
    if (valp != nullptr)
        *valp = get_u32(sshbuf_ptr(buf));
    return sshbuf_consume(buf, 4);
}

int sshbuf_get_u64(struct sshbuf *buf, uint64_t *valp)
{
    if (sshbuf_len(buf) < 8)
        return buf == nullptr ? SSH_ERR_INVALID_ARGUMENT : SSH_ERR_MESSAGE_INCOMPLETE;
    if (valp != nullptr)
        *valp = get_u64(sshbuf_ptr(buf));
    return sshbuf_consume(buf, 8);
}

int sshbuf_peek_string_direct(const struct sshbuf *buf, const unsigned char **valp, size_t *lenp)
{
    if (valp != nullptr)
        *valp = nullptr;
    if (lenp != nullptr)
        *lenp = 0;
    if (buf == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    if (sshbuf_len(buf) < 4)
        return SSH_ERR_MESSAGE_INCOMPLETE;
    const unsigned char *p = sshbuf_ptr(buf);
    uint32_t len = get_u32(p);
    if (len > SSHBUF_SIZE_MAX - 4)
        return SSH_ERR_STRING_TOO_LARGE;
    if (sshbuf_len(buf) - 4 < len)
        return SSH_ERR_MESSAGE_INCOMPLETE;
    if (valp != nullptr)
        *valp = p + 4;
    if (lenp != nullptr)
        *lenp = len;
    return 0;
}

int sshbuf_get_string_direct(struct sshbuf *buf, const unsigned char **valp, size_t *lenp)
{
    const unsigned char *p;
    size_t len;
    if (valp != nullptr)
        *valp = nullptr;
    if (lenp != nullptr)
        *lenp = 0;
    int r = sshbuf_peek_string_direct(buf, &p, &len);
    if (r != 0)
        return r;
    if ((r = sshbuf_consume(buf, len + 4)) != 0)
        return r;
    if (valp != nullptr)
        *valp = p;
    if (lenp != nullptr)
        *lenp = len;
    return 0;
}

int sshbuf_get_string(struct sshbuf *buf, unsigned char **valp, size_t *lenp)
{
    const unsigned char *p;
    size_t len;
    if (valp != nullptr)
        *valp = nullptr;
    if (lenp != nullptr)
        *lenp = 0;
    int r = sshbuf_peek_string_direct(buf, &p, &len);
    if (r != 0)
        return r;
    if (valp != nullptr) {
        auto *copy = static_cast<unsigned char *>(malloc(len + 1));
        if (copy == nullptr)
            return SSH_ERR_ALLOC_FAIL;
        if (len != 0)
            memcpy(copy, p, len);
        copy[len] = '\0';
        *valp = copy;
    }
    if (lenp != nullptr)
        *lenp = len;
    return sshbuf_consume(buf, len + 4);
}

int sshbuf_get_cstring(struct sshbuf *buf, char **valp, size_t *lenp)
{
    const unsigned char *p;
    size_t len;
    if (valp != nullptr)
        *valp = nullptr;
    if (lenp != nullptr)
        *lenp = 0;
    int r = sshbuf_peek_string_direct(buf, &p, &len);
    if (r != 0)
        return r;
    if (len != 0 && memchr(p, '\0', len) != nullptr)
        return SSH_ERR_INVALID_FORMAT;
    return sshbuf_get_string(buf, reinterpret_cast<unsigned char **>(valp), lenp);
}

int sshbuf_get_stringb(struct sshbuf *buf, struct sshbuf *v)
{
    const unsigned char *p;
    size_t len;
    int r = sshbuf_peek_string_direct(buf, &p, &len);
    if (r != 0)
        return r;
    if ((r = sshbuf_put(v, p, len)) != 0)
        return r;
    return sshbuf_consume(buf, len + 4);
}

namespace {

// Peeks at an mpint: refuses negative and oversized numbers and strips the
// leading zeros. *consumed is the size of the whole field.
int peek_bignum2(const struct sshbuf *buf, const unsigned char **valp, size_t *lenp, size_t *consumed)
{
    const unsigned char *d;
    size_t len;
    int r = sshbuf_peek_string_direct(buf, &d, &len);
    if (r != 0)
        return r;
    if (len > 0 && (d[0] & 0x80) != 0)
        return SSH_ERR_BIGNUM_IS_NEGATIVE;
    *consumed = len + 4;
    while (len > 0 && d[0] == 0) {
        d++;
        len--;
    }
    if (len > SSHBUF_MAX_BIGNUM)
        return SSH_ERR_BIGNUM_TOO_LARGE;
    *valp = d;
    *lenp = len;
    return 0;
}

} // namespace

int sshbuf_get_bignum2_bytes_direct(struct sshbuf *buf, const unsigned char **valp, size_t *lenp)
{
    const unsigned char *d;
    size_t len, consumed;
    if (valp != nullptr)
        *valp = nullptr;
    if (lenp != nullptr)
        *lenp = 0;
    int r = peek_bignum2(buf, &d, &len, &consumed);
    if (r != 0 || (r = sshbuf_consume(buf, consumed)) != 0)
        return r;
    if (valp != nullptr)
        *valp = d;
    if (lenp != nullptr)
        *lenp = len;
    return 0;
}

int sshbuf_get_bignum2(struct sshbuf *buf, BIGNUM **valp)
{
    const unsigned char *d;
    size_t len, consumed;
    int r = peek_bignum2(buf, &d, &len, &consumed);
    if (r != 0)
        return r;
    if (valp != nullptr) {
        BIGNUM *v = BN_bin2bn(d, (int)len, *valp);
        if (v == nullptr)
            return SSH_ERR_ALLOC_FAIL;
        *valp = v;
    }
    return sshbuf_consume(buf, consumed);
}

namespace {

// Appends a length field (when with_length) and len bytes. The bytes may lie
// inside buf itself (appending a buffer to itself): growing may move them,
// so they are found again by their offset.
int put_bytes(struct sshbuf *buf, const void *v, size_t len, bool with_length)
{
    const unsigned char *src = static_cast<const unsigned char *>(v);
    const unsigned char *base = sshbuf_ptr(buf);
    bool inside = src != nullptr && base != nullptr && src >= base && src < base + sshbuf_len(buf);
    size_t at = inside ? (size_t)(src - base) : 0;
    size_t head = with_length ? 4 : 0;
    if (len > SSHBUF_SIZE_MAX - head)
        return SSH_ERR_NO_BUFFER_SPACE;
    unsigned char *p;
    int r = sshbuf_reserve(buf, len + head, &p);
    if (r != 0)
        return r;
    if (with_length)
        put_u32(p, (uint32_t)len);
    if (inside)
        src = sshbuf_ptr(buf) + at;
    if (len != 0)
        memmove(p + head, src, len);
    return 0;
}

} // namespace

int sshbuf_put(struct sshbuf *buf, const void *v, size_t len)
{
    return put_bytes(buf, v, len, false);
}

int sshbuf_putb(struct sshbuf *buf, const struct sshbuf *v)
{
    if (v == nullptr)
        return 0;
    return sshbuf_put(buf, sshbuf_ptr(v), sshbuf_len(v));
}

int sshbuf_putf(struct sshbuf *buf, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int len = vsnprintf(nullptr, 0, fmt, ap2);
    va_end(ap2);
    int r = SSH_ERR_INVALID_ARGUMENT;
    unsigned char *p;
    if (len >= 0 && (r = sshbuf_reserve(buf, (size_t)len + 1, &p)) == 0) {
        vsnprintf(reinterpret_cast<char *>(p), (size_t)len + 1, fmt, ap);
        r = sshbuf_consume_end(buf, 1);  // the NUL vsnprintf wrote
    }
    va_end(ap);
    return r;
}

int sshbuf_put_u8(struct sshbuf *buf, uint8_t val)
{
    return sshbuf_put(buf, &val, 1);
}

int sshbuf_put_u16(struct sshbuf *buf, uint16_t val)
{
    unsigned char b[2];
    put_u16(b, val);
    return sshbuf_put(buf, b, sizeof(b));
}

int sshbuf_put_u32(struct sshbuf *buf, uint32_t val)
{
    unsigned char b[4];
    put_u32(b, val);
    return sshbuf_put(buf, b, sizeof(b));
}

int sshbuf_put_u64(struct sshbuf *buf, uint64_t val)
{
    unsigned char b[8];
    put_u64(b, val);
    return sshbuf_put(buf, b, sizeof(b));
}

int sshbuf_put_string(struct sshbuf *buf, const void *v, size_t len)
{
    return put_bytes(buf, v, len, true);
}

int sshbuf_put_cstring(struct sshbuf *buf, const char *v)
{
    return sshbuf_put_string(buf, v, v == nullptr ? 0 : strlen(v));
}

int sshbuf_put_stringb(struct sshbuf *buf, const struct sshbuf *v)
{
    if (v == nullptr)
        return sshbuf_put_string(buf, nullptr, 0);
    return sshbuf_put_string(buf, sshbuf_ptr(v), sshbuf_len(v));
}

int sshbuf_put_bignum2_bytes(struct sshbuf *buf, const void *v, size_t len)
{
    const auto *s = static_cast<const unsigned char *>(v);
    while (len > 0 && s[0] == 0) {
        s++;
        len--;
    }
    int prepend = len > 0 && (s[0] & 0x80) != 0;
    if (len > SSHBUF_SIZE_MAX - 5)
        return SSH_ERR_NO_BUFFER_SPACE;
    unsigned char *d;
    int r = sshbuf_reserve(buf, len + 4 + prepend, &d);
    if (r != 0)
        return r;
    put_u32(d, (uint32_t)(len + prepend));
    if (prepend)
        d[4] = 0;
    if (len != 0)
        memcpy(d + 4 + prepend, s, len);
    return 0;
}

int sshbuf_put_bignum2(struct sshbuf *buf, const BIGNUM *v)
{
    if (v == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    if (BN_is_negative(v))
        return SSH_ERR_BIGNUM_IS_NEGATIVE;
    int len = BN_num_bytes(v);
    if (len > SSHBUF_MAX_BIGNUM)
        return SSH_ERR_BIGNUM_TOO_LARGE;
    unsigned char d[SSHBUF_MAX_BIGNUM];
    if (len > 0 && BN_bn2bin(v, d) != len)
        return SSH_ERR_INTERNAL_ERROR;
    return sshbuf_put_bignum2_bytes(buf, d, (size_t)len);
}

char *sshbuf_dup_string(const struct sshbuf *buf)
{
    size_t len = sshbuf_len(buf);
    const unsigned char *p = sshbuf_ptr(buf);
    if (buf == nullptr || (len != 0 && memchr(p, '\0', len) != nullptr))
        return nullptr;
    auto *r = static_cast<char *>(malloc(len + 1));
    if (r == nullptr)
        return nullptr;
    if (len != 0)
        memcpy(r, p, len);
    r[len] = '\0';
    return r;
}
