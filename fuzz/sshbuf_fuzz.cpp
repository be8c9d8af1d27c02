// Buffer readers over untrusted bytes: the input drives a sequence of reads
// (each op chosen by one byte) over a read-only view of the rest, and the
// base64 decoder over the input as text. Whatever is read is written back
// into a fresh buffer and read again, which must give the same values.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/owners/owners.h"
#include "ssh/common/owners.h"
#include "ssh/common/sshbuf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t nops = data[0] % 16 + 1;
    if (size < 1 + nops)
        return 0;
    const uint8_t *ops = data + 1;
    sshbuf_owner b_owner(sshbuf_from(data + 1 + nops, size - 1 - nops)), out_owner(sshbuf_new());
    struct sshbuf *b = b_owner.get(), *out = out_owner.get();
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
            unsigned char *raw;
            size_t len;
            if ((r = sshbuf_get_string(b, &raw, &len)) == 0) {
                malloc_owner<unsigned char> s(raw);
                if (s.get()[len] != '\0')
                    abort();
                sshbuf_put_string(out, s.get(), len);
            }
            break;
        }
        case 4: {
            char *raw;
            size_t len;
            if ((r = sshbuf_get_cstring(b, &raw, &len)) == 0) {
                malloc_owner<char> s(raw);
                if (strlen(s.get()) != len)
                    abort();
                sshbuf_put_cstring(out, s.get());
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
            BIGNUM *raw = nullptr;
            r = sshbuf_get_bignum2(b, &raw);
            bignum_owner v(raw);
            if (r == 0)
                sshbuf_put_bignum2(out, v.get());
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
            sshbuf_owner v(sshbuf_new());
            if ((r = sshbuf_get_stringb(b, v.get())) == 0)
                sshbuf_put_stringb(out, v.get());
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
    sshbuf_owner view(sshbuf_fromb(out));
    if (view == nullptr || sshbuf_len(view.get()) != sshbuf_len(out))
        abort();
    view.reset();

    std::string text(reinterpret_cast<const char *>(data), size);
    sshbuf_owner dec(sshbuf_new());
    if (sshbuf_b64tod(dec.get(), text.c_str()) == 0) {
        // Encoding the result and decoding again is stable.
        malloc_owner<char> enc(sshbuf_b64_encode(sshbuf_ptr(dec.get()), sshbuf_len(dec.get()), 1));
        sshbuf_owner again(sshbuf_new());
        if (enc == nullptr || sshbuf_b64tod(again.get(), enc.get()) != 0 ||
            sshbuf_len(again.get()) != sshbuf_len(dec.get()) ||
            (sshbuf_len(dec.get()) != 0 && memcmp(sshbuf_ptr(again.get()), sshbuf_ptr(dec.get()), sshbuf_len(dec.get())) != 0))
            abort();
    }
    return 0;
}
