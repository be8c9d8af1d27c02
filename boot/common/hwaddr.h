// Hardware types and the text form of hardware addresses.
#pragma once

#include <cstddef>
#include <cstdint>

struct hwinfo {
    const char *name;
    int hlen;          // address length in bytes
};

constexpr int hwtype_count = 8;            // types 0..7
extern const struct hwinfo hwtype_table[hwtype_count];

constexpr int hwaddr_text_max = 8;         // bytes shown at most

// "XX:XX:..." of the first `length` bytes (at most 8) in upper-case hex; the
// empty string for a length of 0 or less.  The result lives in one static
// buffer that the next call reuses.
const char *hwaddr_text(const uint8_t *address, int length);

// Each destination byte is the source byte with its bit order reversed
// (IEEE 802 bit order), for `length` bytes.
void hwaddr_bit_reverse(const uint8_t *source, uint8_t *destination, int length);
