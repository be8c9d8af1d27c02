#include "ssh/sftp/options.h"

#include <gtest/gtest.h>

namespace {

TEST(Options, UmaskMustBeOctalUpTo0777)
{
    const struct {
        const char *text;
        int ok;
        mode_t mask;
    } cases[] = {
        {"0777", 0, 0777}, {"022", 0, 022}, {"0", 0, 0},     {"777", 0, 0777}, {"000000777", 0, 0777},
        {"1000", -1, 0},   {"8", -1, 0},    {"", -1, 0},     {"07x", -1, 0},   {"-1", -1, 0},
        {" 22", -1, 0},    {"0x1f", -1, 0}, {"99999999999999999999", -1, 0},
    };
    for (const auto &c : cases) {
        mode_t mask = 01234;
        EXPECT_EQ(parse_umask(c.text, &mask), c.ok) << c.text;
        if (c.ok == 0) {
            EXPECT_EQ(mask, c.mask) << c.text;
        }
    }
}

} // namespace
