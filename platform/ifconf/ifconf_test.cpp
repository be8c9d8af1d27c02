#include "platform/ifconf/ifconf.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(Ifconf, WalkStepsByWholeRecordsAndStopsAtPartialOne)
{
    alignas(struct ifreq) unsigned char buf[3 * sizeof(struct ifreq)] = {};
    auto *ifr = reinterpret_cast<struct ifreq *>(buf);
    const char *names[] = {"lo", "eth0"};
    for (int i = 0; i < 2; i++) {
        std::strncpy(ifr[i].ifr_name, names[i], IFNAMSIZ);
        auto *sin = reinterpret_cast<struct sockaddr_in *>(&ifr[i].ifr_addr);
        sin->sin_family = AF_INET;
        sin->sin_addr.s_addr = htonl(0x0a000001 + i);
    }
    // The list claims two records and a few bytes of a third.
    size_t len = 2 * sizeof(struct ifreq) + 10;
    size_t off = 0;
    ifconf_record rec;
    ASSERT_EQ(ifconf_next(buf, len, &off, &rec), 1);
    EXPECT_EQ(std::string(rec.name, rec.name_len), "lo");
    ASSERT_EQ(ifconf_next(buf, len, &off, &rec), 1);
    EXPECT_EQ(std::string(rec.name, rec.name_len), "eth0");
    EXPECT_EQ(reinterpret_cast<const sockaddr_in *>(rec.addr)->sin_addr.s_addr, htonl(0x0a000002));
    EXPECT_EQ(ifconf_next(buf, len, &off, &rec), 0);
    EXPECT_EQ(off, 2 * sizeof(struct ifreq));
}

TEST(Ifconf, ReadListsLoopbackWithinTheGivenRoom)
{
    alignas(struct ifreq) unsigned char buf[320];
    int n = ifconf_read(buf, sizeof buf);
    ASSERT_GE(n, 0);
    EXPECT_LE(n, 320);
    EXPECT_EQ(n % static_cast<int>(ifconf_record_size), 0);
    // Room for less than one record gives nothing, not a partial record.
    EXPECT_EQ(ifconf_read(buf, static_cast<int>(ifconf_record_size) - 1), 0);
}

} // namespace
