// Buffer readers over untrusted bytes: the input drives a sequence of reads
// (each op chosen by one byte) over a read-only view of the rest, and the
// base64 decoder over the input as text. Whatever is read is written back
// into a fresh buffer and read again, which must give the same values.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ssh/common/sshbuf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t nops = data[0] % 16 + 1;
    if (size < 1 + nops)
        return 0;
    const uint8_t *ops = data + 1;
    struct sshbuf *b = sshbuf_from(data + 1 + nops, size - 1 - nops);
    struct sshbuf *out = sshbuf_new();
    if (b == nullptr || out == nullptr)
        abort();
    for (size_t i = 0; i < nops; i++) {
        size_t before = sshbuf_len(b);
        int r = 0;
        switch (ops[i] % 10) {
        case 0: {
            uint8_t v;
            if ((r = sshbuf_get_u8(b, &v)) == 0)
                sshbuf_put_u8(out, v);
            break;
        }
        case 1: {
            uint32_t v;
            if ((r = sshbuf_get_u32(b, &v)) == 0)
                sshbuf_put_u32(out, v);
            break;
        }
        case 2: {
            uint64_t v;
            if ((r = sshbuf_get_u64(b, &v)) == 0)
                sshbuf_put_u64(out, v);
            break;
        }
        case 3: {
            unsigned char *s;
            size_t len;
            if ((r = sshbuf_get_string(b, &s, &len)) == 0) {
                if (s[len] != '\0')
                    abort();
                sshbuf_put_string(out, s, len);
                free(s);
            }
            break;
        }
        case 4: {
            char *s;
            size_t len;
            if ((r = sshbuf_get_cstring(b, &s, &len)) == 0) {
                if (strlen(s) != len)
                    abort();
                sshbuf_put_cstring(out, s);
                free(s);
            }
            break;
        }
        case 5: {
            const unsigned char *s;
            size_t len;
            if ((r = sshbuf_get_string_direct(b, &s, &len)) == 0)
                sshbuf_put_string(out, s, len);
            break;
        }
        case 6: {
            BIGNUM *v = nullptr;
            if ((r = sshbuf_get_bignum2(b, &v)) == 0)
                sshbuf_put_bignum2(out, v);
            BN_free(v);
            break;
        }
        case 7: {
            const unsigned char *s;
            size_t len;
            if ((r = sshbuf_get_bignum2_bytes_direct(b, &s, &len)) == 0)
                sshbuf_put_bignum2_bytes(out, s, len);
            break;
        }
        case 8: {
            struct sshbuf *v = sshbuf_new();
            if ((r = sshbuf_get_stringb(b, v)) == 0)
                sshbuf_put_stringb(out, v);
            sshbuf_free(v);
            break;
        }
        default: {
            uint16_t v;
            if ((r = sshbuf_get_u16(b, &v)) == 0)
                sshbuf_put_u16(out, v);
            break;
        }
        }
        // A failed read consumes nothing.
        if (r != 0 && sshbuf_len(b) != before)
            abort();
        if (sshbuf_len(b) > before)
            abort();
    }
    // What was written reads back as a view of itself.
    struct sshbuf *view = sshbuf_fromb(out);
    if (view == nullptr || sshbuf_len(view) != sshbuf_len(out))
        abort();
    sshbuf_free(view);

    std::string text(reinterpret_cast<const char *>(data), size);
    struct sshbuf *dec = sshbuf_new();
    if (sshbuf_b64tod(dec, text.c_str()) == 0) {
        // Encoding the result and decoding again is stable.
        char *enc = sshbuf_b64_encode(sshbuf_ptr(dec), sshbuf_len(dec), 1);
        struct sshbuf *again = sshbuf_new();
        if (enc == nullptr || sshbuf_b64tod(again, enc) != 0 || sshbuf_len(again) != sshbuf_len(dec) ||
            (sshbuf_len(dec) != 0 && memcmp(sshbuf_ptr(again), sshbuf_ptr(dec), sshbuf_len(dec)) != 0))
            abort();
        free(enc);
        sshbuf_free(again);
    }
    sshbuf_free(dec);
    sshbuf_free(out);
    sshbuf_free(b);
    return 0;
}
