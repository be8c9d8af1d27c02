#include "platform/login_context/host_load.h"

#include <gtest/gtest.h>

namespace {

TEST(HostLoad, ParseLoadavg)
{
    struct { const char *text; bool ok; double load; } cases[] = {
        {"0.52 0.40 0.33 1/230 4242\n", true, 0.52},
        {"22.50 1.00 1.00 1/1 1", true, 22.5},
        {"7 7 7", true, 7.0},
        {"", false, 0},
        {" 0.52 0.40", false, 0},
        {"-1.00 0 0", false, 0},
        {".5 0 0", false, 0},
        {"1.2.3 0 0", false, 0},
    };
    for (const auto &c : cases) {
        double v = -1;
        EXPECT_EQ(parse_loadavg(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.load) << c.text;
        }
    }
}

TEST(HostLoad, ReadsTheKernelFigures)
{
    int n = 0;
    ASSERT_EQ(processor_count(&n), 0);
    EXPECT_GE(n, 1);
    double load = -1;
    ASSERT_EQ(load_average(&load), 0);
    EXPECT_GE(load, 0.0);
}

} // namespace
