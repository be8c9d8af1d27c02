#include "platform/sysstat/sysstat.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/time.h>

namespace {

TEST(Sysstat, NamesAnswerWithTheirSizes)
{
    struct {
        const char *name;
        size_t size;
    } cases[] = {
        {"kern.clockrate", sizeof(struct clockinfo)},  {"kern.cp_time", 20},
        {"kern.boottime", sizeof(struct timeval)},     {"vm.stats.vm.v_vnodepgsin", 8},
        {"vm.stats.vm.v_vnodepgsout", 8},              {"vm.stats.vm.v_swappgsin", 8},
        {"vm.stats.vm.v_swappgsout", 8},               {"vm.stats.sys.v_intr", 8},
        {"vm.stats.sys.v_swtch", 8},                   {"net.link.generic.system.ifcount", 4},
    };
    for (const auto &c : cases) {
        unsigned char buf[64];
        size_t len = sizeof buf;
        ASSERT_EQ(sysstat_byname(c.name, buf, &len), 0) << c.name << ": " << strerror(errno);
        EXPECT_EQ(len, c.size) << c.name;
        len = c.size - 1;
        errno = 0;
        EXPECT_EQ(sysstat_byname(c.name, buf, &len), -1) << c.name;
        EXPECT_EQ(errno, ENOMEM) << c.name;
    }
    EXPECT_EQ(sizeof(struct clockinfo), 20u);
}

TEST(Sysstat, InterfacesByIndex)
{
    int count = 0;
    size_t len = sizeof count;
    ASSERT_EQ(sysstat_byname("net.link.generic.system.ifcount", &count, &len), 0);
    ASSERT_GE(count, 1);
    struct ifmibdata lo;
    len = sizeof lo;
    ASSERT_EQ(sysstat_byname("net.link.ifdata.1.general", &lo, &len), 0); // loopback
    EXPECT_STREQ(lo.ifmd_name, "lo");
    for (const char *gone : {"net.link.ifdata.0.general", "net.link.ifdata.2147483647.general",
                             "net.link.ifdata.x.general", "net.link.ifdata.1.specific",
                             "kern.nosuch"}) {
        len = sizeof lo;
        errno = 0;
        EXPECT_EQ(sysstat_byname(gone, &lo, &len), -1) << gone;
        EXPECT_EQ(errno, ENOENT) << gone;
    }
}

TEST(Sysstat, BootTimeIsInThePast)
{
    struct timeval boot, now;
    size_t len = sizeof boot;
    ASSERT_EQ(sysstat_byname("kern.boottime", &boot, &len), 0);
    gettimeofday(&now, nullptr);
    EXPECT_LT(boot.tv_sec, now.tv_sec);
    EXPECT_GE(boot.tv_usec, 0);
    EXPECT_LT(boot.tv_usec, 1000000);
}

} // namespace
