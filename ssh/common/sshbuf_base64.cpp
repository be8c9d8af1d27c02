// Base64 text to and from buffers (RFC 4648 alphabet).
#include <cstdlib>
#include <cstring>

#include "platform/owners/owners.h"
#include "ssh/common/sshbuf.h"

namespace {

const char b64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64_value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

char *sshbuf_b64_encode(const void *v, size_t len, int pad)
{
    const auto *s = static_cast<const unsigned char *>(v);
    if (len > SSHBUF_SIZE_MAX)
        return nullptr;
    auto *out = static_cast<char *>(malloc((len + 2) / 3 * 4 + 1));
    if (out == nullptr)
        return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < len; i += 3) {
        uint32_t n = (uint32_t)s[i] << 16;
        size_t left = len - i;
        if (left > 1)
            n |= (uint32_t)s[i + 1] << 8;
        if (left > 2)
            n |= s[i + 2];
        out[o++] = b64_alphabet[(n >> 18) & 63];
        out[o++] = b64_alphabet[(n >> 12) & 63];
        if (left > 1)
            out[o++] = b64_alphabet[(n >> 6) & 63];
        else if (pad)
            out[o++] = '=';
        if (left > 2)
            out[o++] = b64_alphabet[n & 63];
        else if (pad)
            out[o++] = '=';
    }
    out[o] = '\0';
    return out;
}

int sshbuf_dtob64(const struct sshbuf *d, struct sshbuf *b64)
{
    if (d == nullptr || b64 == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    malloc_owner<char> s(sshbuf_b64_encode(sshbuf_ptr(d), sshbuf_len(d), 1));
    if (s == nullptr)
        return SSH_ERR_ALLOC_FAIL;
    return sshbuf_put(b64, s.get(), strlen(s.get()));
}

int sshbuf_b64tod(struct sshbuf *buf, const char *b64)
{
    if (buf == nullptr || b64 == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    size_t start = sshbuf_len(buf);
    uint32_t acc = 0;
    int bits = 0, pads = 0, r = 0;
    for (const auto *p = reinterpret_cast<const unsigned char *>(b64); *p != '\0'; p++) {
        if (is_space(*p))
            continue;
        if (*p == '=') {
            pads++;
            continue;
        }
        int v = b64_value(*p);
        if (v < 0 || pads != 0) {  // bad letter, or data after padding
            r = SSH_ERR_INVALID_FORMAT;
            break;
        }
        acc = (acc << 6) | (uint32_t)v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if ((r = sshbuf_put_u8(buf, (uint8_t)(acc >> bits))) != 0)
                break;
            acc &= (1u << bits) - 1;
        }
    }
    // Leftover bits must be padding zeros; 6 leftover bits mean a lone letter.
    if (r == 0 && (bits == 6 || pads > 2 || acc != 0))
        r = SSH_ERR_INVALID_FORMAT;
    if (r != 0)
        sshbuf_consume_end(buf, sshbuf_len(buf) - start);
    return r;
}
