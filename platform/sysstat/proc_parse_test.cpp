#include "platform/sysstat/proc_parse.h"

#include <gtest/gtest.h>

namespace {

const char proc_stat[] = "cpu  2117 3 1740 652706 230 11 175 2 0 0\n"
                         "cpu0 206 0 125 43421 5 0 74 0 0 0\n"
                         "intr 123456 0 9 0\n"
                         "ctxt 98765\n"
                         "btime 1766400000\n";

TEST(ProcParse, CpuLineInBsdOrder)
{
    uint64_t t[5];
    ASSERT_TRUE(parse_cpu_times(proc_stat, t));
    EXPECT_EQ(t[0], 2117u);         // user
    EXPECT_EQ(t[1], 3u);            // nice
    EXPECT_EQ(t[2], 1740u);         // system
    EXPECT_EQ(t[3], 11u + 175u);    // irq + softirq
    EXPECT_EQ(t[4], 652706u + 230u); // idle + iowait
}

TEST(ProcParse, ShortOrMissingCpuLineFails)
{
    uint64_t t[5];
    EXPECT_FALSE(parse_cpu_times("cpu  1 2 3\n", t));
    EXPECT_FALSE(parse_cpu_times("cpu0 1 2 3 4 5 6 7\n", t));
    EXPECT_FALSE(parse_cpu_times("", t));
}

TEST(ProcParse, KeyedCountersMatchWholeKeys)
{
    struct {
        const char *text, *key;
        bool found;
        uint64_t value;
    } cases[] = {
        {proc_stat, "intr", true, 123456},
        {proc_stat, "ctxt", true, 98765},
        {"pgpgin 5\npgpgout 7\n", "pgpgout", true, 7},
        {"pgpgin_x 5\npgpgin 9\n", "pgpgin", true, 9},
        {"pswpin\n", "pswpin", false, 0},
        {"pswpin x\n", "pswpin", false, 0},
        {"", "intr", false, 0},
    };
    for (const auto &c : cases) {
        uint64_t v = 0;
        EXPECT_EQ(parse_keyed_counter(c.text, c.key, &v), c.found) << c.key << " in " << c.text;
        if (c.found) {
            EXPECT_EQ(v, c.value);
        }
    }
}

} // namespace
