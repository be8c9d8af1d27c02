#include "platform/sysstat/link_stats.h"

#include <gtest/gtest.h>
#include <linux/if_link.h>

#include <cstring>
#include <string>

namespace {

// A link message as a dump carries it: index 4, a name, and the counter
// sets asked for, each with counters of its own.
struct link_fixture {
    alignas(struct nlmsghdr) unsigned char buf[1024];
    struct nlmsghdr *m;

    link_fixture(uint16_t type, const std::string &name, bool stats32, bool stats64)
    {
        m = mnl_nlmsg_put_header(buf);
        m->nlmsg_type = type;
        auto *ifi = static_cast<struct ifinfomsg *>(mnl_nlmsg_put_extra_header(m, sizeof(struct ifinfomsg)));
        ifi->ifi_index = 4;
        mnl_attr_put_strz(m, IFLA_IFNAME, name.c_str());
        // The kernel puts the 64-bit set first.
        if (stats64) {
            struct rtnl_link_stats64 s64 = {};
            s64.rx_packets = 0x100000001ULL;
            s64.rx_errors = 2;
            s64.tx_packets = 3;
            s64.tx_errors = 4;
            s64.collisions = 5;
            mnl_attr_put(m, IFLA_STATS64, sizeof s64, &s64);
        }
        if (stats32) {
            struct rtnl_link_stats s32 = {};
            s32.rx_packets = 11;
            s32.rx_errors = 12;
            s32.tx_packets = 13;
            s32.tx_errors = 14;
            s32.collisions = 15;
            mnl_attr_put(m, IFLA_STATS, sizeof s32, &s32);
        }
    }
};

TEST(LinkCounters, PrefersTheWideCountersAndBoundsTheName)
{
    struct {
        const char *what;
        std::string name;
        bool stats32, stats64;
        const char *name_kept;
        uint64_t counters[5];
    } cases[] = {
        {"both sets", "eth0", true, true, "eth0", {0x100000001ULL, 2, 3, 4, 5}},
        {"32-bit only", "eth0", true, false, "eth0", {11, 12, 13, 14, 15}},
        {"no counters", "eth0", false, false, "eth0", {0, 0, 0, 0, 0}},
        {"long name", "a-very-long-link-name", true, false, "a-very-long-lin", {11, 12, 13, 14, 15}},
    };
    for (const auto &c : cases) {
        link_fixture f(RTM_NEWLINK, c.name, c.stats32, c.stats64);
        struct ifmibdata d;
        std::memset(&d, 0xa5, sizeof d);
        ASSERT_EQ(link_counters(nl_message(f.m), &d), 4) << c.what;
        EXPECT_STREQ(d.ifmd_name, c.name_kept) << c.what;
        uint64_t got[5] = {d.ifi_ipackets, d.ifi_ierrors, d.ifi_opackets, d.ifi_oerrors, d.ifi_collisions};
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(got[i], c.counters[i]) << c.what << " counter " << i;
    }
}

TEST(LinkCounters, OtherMessagesAreNotLinks)
{
    struct ifmibdata d;
    link_fixture other(RTM_NEWADDR, "eth0", true, true);
    EXPECT_EQ(link_counters(nl_message(other.m), &d), -1);

    link_fixture cut(RTM_NEWLINK, "eth0", false, false);
    cut.m->nlmsg_len = MNL_NLMSG_HDRLEN + sizeof(struct ifinfomsg) - 1;   // no room for the fixed part
    EXPECT_EQ(link_counters(nl_message(cut.m), &d), -1);
}

} // namespace
