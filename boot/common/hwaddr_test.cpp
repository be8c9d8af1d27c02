#include "boot/common/hwaddr.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(HwaddrText, Lengths)
{
    const uint8_t addr[10] = {0x08, 0x00, 0x2b, 0x01, 0x02, 0x03, 0xaa, 0xbb, 0xcc, 0xdd};
    struct { int length; const char *text; } cases[] = {
        {6, "08:00:2B:01:02:03"},
        {10, "08:00:2B:01:02:03:AA:BB"},   // only 8 bytes are shown
        {1, "08"},
        {0, ""},
        {-3, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(std::string(hwaddr_text(addr, c.length)), c.text) << c.length;
}

TEST(HwaddrText, BufferIsReusedByTheNextCall)
{
    const uint8_t a[2] = {0x01, 0x02}, b[1] = {0xff};
    const char *first = hwaddr_text(a, 2);
    const char *second = hwaddr_text(b, 1);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(second, "FF");
}

TEST(HwaddrBitReverse, EachByteMirrored)
{
    const uint8_t in[5] = {0x01, 0x0f, 0x80, 0xa5, 0x00};
    uint8_t out[6] = {0, 0, 0, 0, 0, 0x77};
    hwaddr_bit_reverse(in, out, 5);
    const uint8_t want[6] = {0x80, 0xf0, 0x01, 0xa5, 0x00, 0x77};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(out[i], want[i]) << i;
}

TEST(HwtypeTable, Rows)
{
    EXPECT_STREQ(hwtype_table[1].name, "Ethernet");
    EXPECT_EQ(hwtype_table[1].hlen, 6);
    EXPECT_STREQ(hwtype_table[6].name, "IEEE 802");
    EXPECT_EQ(hwtype_table[6].hlen, 6);
    EXPECT_EQ(hwtype_table[2].hlen, 1);
    EXPECT_STREQ(hwtype_table[7].name, "ARCNET");
}

} // namespace
