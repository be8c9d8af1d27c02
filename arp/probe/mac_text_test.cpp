#include "arp/probe/mac_text.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using mac = std::array<uint8_t, 6>;

struct parse_case {
    const char *text;
    bool ok;
    mac expected;
};

TEST(MacText, ParsesTheThreeFormsAndTruncatesEachGroup)
{
    const parse_case cases[] = {
        {"00:11:22:33:44:55", true, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"a:b:c:d:e:f", true, {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}},
        {"AA:BB:CC:DD:EE:FF", true, {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}},
        {"0011.2233.4455", true, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"aabb.ccdd.eeff", true, {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}},
        {"00-11-22-33-44-55", true, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"100:211:2:3:4:5", true, {0x00, 0x11, 0x02, 0x03, 0x04, 0x05}},   // low 8 bits
        {"1:2:3:4:5:6:7", true, {1, 2, 3, 4, 5, 6}},                      // trailing text ignored
        {"1:2:3:4:5", false, {}},
        {"host:1", false, {}},
        {"zz:11:22:33:44:55", false, {}},
        {"", false, {}},
        {"0011.2233", false, {}},
    };
    for (const auto &c : cases) {
        mac got{};
        ASSERT_EQ(parse_mac(c.text, got.data()), c.ok ? 0 : -1) << c.text;
        if (c.ok) {
            EXPECT_EQ(got, c.expected) << c.text;
        }
    }
}

TEST(MacText, TellsAMacTargetFromAHostOrAddress)
{
    const std::pair<const char *, bool> cases[] = {
        {"0011.2233.4455", true},
        {"aAbB.cCdD.eEfF", true},
        {"0011.2233.445g", false},       // 14 long but not hex
        {"0011:2233.4455", true},        // fails the dotted test, has a colon
        {"00-11-22-33-44-55", true},
        {"00-11-22-33-44-5x", false},
        {"00-11-22-33-44-555", false},   // 18 long
        {"host:1", true},
        {"::1", true},
        {"10.0.0.1", false},
        {"gateway", false},
        {"00112233.4455", false},        // 13 long
        {"", false},
    };
    for (const auto &[text, is_mac] : cases)
        EXPECT_EQ(is_mac_text(text), is_mac) << text;
}

TEST(MacText, FormatsLowerCaseWithColons)
{
    const uint8_t m[6] = {0x00, 0x0a, 0xbc, 0xde, 0xf0, 0xff};
    char buf[mac_text_size];
    EXPECT_STREQ(format_mac(m, buf), "00:0a:bc:de:f0:ff");
}

} // namespace
