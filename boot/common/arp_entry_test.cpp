// set_arp_entry against the kernel, in a private network namespace of a
// child process (needs root; skipped without it).
#include "boot/common/arp_entry.h"

#include "boot/common/boot_log.h"
#include "platform/arp_entry/netns_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// A new network namespace with ce0 (10.7.0.1/24) up and two gateway routes.
void enter_lab()
{
    enter_netns_lab("ip link set lo up && ip link add ce0 type veth peer name ce1 && ip link set ce1 up && "
                    "ip addr add 10.7.0.1/24 dev ce0 && ip link set ce0 up && "
                    "ip route add 10.7.0.99/32 via 10.7.0.254 && "
                    "ip route add 10.6.0.0/16 via 10.7.0.254");
}

class ArpEntry : public NetnsLabTest {};

const uint8_t mac1[6] = {0x08, 0x00, 0x2b, 0x01, 0x02, 0x03};
const uint8_t mac2[6] = {0x08, 0x00, 0x2b, 0x0a, 0x0b, 0x0c};

TEST_F(ArpEntry, SecondSetReplacesTheFirst)
{
    EXPECT_EXIT({
        enter_lab();
        NETNS_CHECK(set_arp_entry(netns_addr("10.7.0.50"), mac1, 6, true) == 0);
        NETNS_CHECK(neigh_show().find("10.7.0.50 dev ce0 lladdr 08:00:2b:01:02:03 STALE") != std::string::npos);
        NETNS_CHECK(set_arp_entry(netns_addr("10.7.0.50"), mac2, 6, true) == 0);
        std::string shown = neigh_show();
        NETNS_CHECK(shown.find("10.7.0.50 dev ce0 lladdr 08:00:2b:0a:0b:0c STALE") != std::string::npos);
        NETNS_CHECK(shown.find("08:00:2b:01:02:03") == std::string::npos);
        std::fprintf(stderr, "done\n");
        _exit(0);
    }, ::testing::ExitedWithCode(0), "^done\n$");
}

// What a set does to the entry already there, by who asks: a permanent
// entry is never changed, a learned one only for a trusted reply, and an
// untrusted reply only creates.  Runs in the death-test child.
void set_over_entries_there()
{
    enter_lab();
    NETNS_CHECK(std::system("ip neigh add 10.7.0.30 lladdr 02:00:00:00:00:30 dev ce0 nud permanent && "
                            "ip neigh add 10.7.0.31 lladdr 02:00:00:00:00:31 dev ce0 nud reachable && "
                            "ip neigh add 10.7.0.33 lladdr 08:00:2b:01:02:03 dev ce0 nud permanent") == 0);
    struct {
        const char *ip;
        bool trusted;
        int rc;
        const char *after;
    } steps[] = {
        {"10.7.0.30", false, 1, "10.7.0.30 dev ce0 lladdr 02:00:00:00:00:30 PERMANENT"},
        {"10.7.0.31", false, 1, "10.7.0.31 dev ce0 lladdr 02:00:00:00:00:31 REACHABLE"},
        {"10.7.0.32", false, 0, "10.7.0.32 dev ce0 lladdr 08:00:2b:01:02:03 STALE"},
        {"10.7.0.30", true, 1, "10.7.0.30 dev ce0 lladdr 02:00:00:00:00:30 PERMANENT"},
        {"10.7.0.31", true, 0, "10.7.0.31 dev ce0 lladdr 08:00:2b:01:02:03 STALE"},
        {"10.7.0.33", true, 0, "10.7.0.33 dev ce0 lladdr 08:00:2b:01:02:03 PERMANENT"},
        {"10.7.0.33", false, 0, "10.7.0.33 dev ce0 lladdr 08:00:2b:01:02:03 PERMANENT"},
    };
    for (const auto &st : steps) {
        if (set_arp_entry(netns_addr(st.ip), mac1, 6, st.trusted) != st.rc ||
            neigh_show().find(st.after) == std::string::npos) {
            std::fprintf(stderr, "failed: %s %d\n%s", st.ip, st.trusted, neigh_show().c_str());
            _exit(1);
        }
    }
    _exit(0);
}

TEST_F(ArpEntry, EntryThereIsKeptUnlessTheReplyIsTrusted)
{
    EXPECT_EXIT(set_over_entries_there(), ::testing::ExitedWithCode(0),
                "^[^\n]*keeping permanent entry for 10\\.7\\.0\\.30\n"
                "[^\n]*keeping entry for 10\\.7\\.0\\.31: reply not trusted\n"
                "[^\n]*keeping permanent entry for 10\\.7\\.0\\.30\n$");
}

TEST_F(ArpEntry, GatewayRoutesAndNonLanAreRefusedWithWarnings)
{
    EXPECT_EXIT({
        enter_lab();
        NETNS_CHECK(set_arp_entry(netns_addr("10.7.0.99"), mac1, 6, true) == 1);   // host route through a gateway
        NETNS_CHECK(set_arp_entry(netns_addr("10.6.3.4"), mac1, 6, true) == 1);    // network route through one
        NETNS_CHECK(set_arp_entry(netns_addr("127.0.0.5"), mac1, 6, true) == 1);   // loopback is no LAN
        NETNS_CHECK(set_arp_entry(netns_addr("192.0.2.1"), mac1, 6, true) == 1);   // no route at all
        NETNS_CHECK(set_arp_entry(netns_addr("10.7.0.60"), mac1, 3, true) == -1);  // wrong length for Ethernet
        NETNS_CHECK(neigh_show().find("lladdr") == std::string::npos);
        _exit(0);
    }, ::testing::ExitedWithCode(0),
       "can only proxy for 10\\.7\\.0\\.99\n\n"
       ".*can only proxy for 10\\.6\\.3\\.4\n\n"
       ".*cannot intuit interface index and type for 127\\.0\\.0\\.0\n\n"
       ".*rtmget: Network is unreachable\n"
       ".*writing to routing socket: Invalid argument\n");
}

} // namespace
