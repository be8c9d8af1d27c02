#include "boot/common/hwaddr.h"

const struct hwinfo hwtype_table[hwtype_count] = {
    {"Reserved", 0},
    {"Ethernet", 6},
    {"3Mb Ethernet", 1},
    {"AX.25", 0},
    {"ProNET", 1},
    {"Chaos", 0},
    {"IEEE 802", 6},
    {"ARCNET", 0},
};

const char *hwaddr_text(const uint8_t *address, int length)
{
    static char text[3 * hwaddr_text_max + 1];   // 25 bytes
    static const char hex[] = "0123456789ABCDEF";
    if (length > hwaddr_text_max)
        length = hwaddr_text_max;
    char *p = text;
    for (int i = 0; i < length; i++) {
        *p++ = hex[address[i] >> 4];
        *p++ = hex[address[i] & 0x0f];
        *p++ = ':';
    }
    if (p > text)
        p--;        // the last colon becomes the terminator
    *p = '\0';
    return text;
}

void hwaddr_bit_reverse(const uint8_t *source, uint8_t *destination, int length)
{
    for (int i = 0; i < length; i++) {
        uint8_t in = source[i];
        uint8_t out = 0;
        for (int bit = 0; bit < 8; bit++)
            if (in & (1u << bit))
                out |= static_cast<uint8_t>(0x80u >> bit);
        destination[i] = out;
    }
}
