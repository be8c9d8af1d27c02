// These tests run in a private network namespace of a child process, with a
// veth pair made there; they need root and skip without it.
#include "platform/arp_entry/neighbour.h"
#include "platform/arp_entry/netns_test_support.h"

#include <cstdio>
#include <cstring>
#include <linux/neighbour.h>
#include <net/if.h>
#include <string>

namespace {

const uint8_t mac_a[6] = {0x02, 0x00, 0x5e, 0x10, 0x20, 0x30};
const uint8_t mac_b[6] = {0x02, 0x00, 0x5e, 0x40, 0x50, 0x60};

// A new network namespace with vt0 (10.9.0.1/24) up.
void enter_lab()
{
    enter_netns_lab("ip link add vt0 type veth peer name vt1 && ip link set vt1 up && "
                    "ip addr add 10.9.0.1/24 dev vt0 && ip link set vt0 up && "
                    "ip route add 10.8.0.0/16 via 10.9.0.254 && "
                    "ip route add 10.9.0.99/32 via 10.9.0.254");
}

std::string lab_neighbours()
{
    return neigh_show("dev vt0");
}

class NeighbourLab : public NetnsLabTest {};

TEST_F(NeighbourLab, RouteLookupTellsLanFromGateway)
{
    EXPECT_EXIT({
        enter_lab();
        int fd = nbr_open();
        NETNS_CHECK(fd >= 0);
        nbr_route r;
        NETNS_CHECK(nbr_get(fd, 1, netns_addr("10.9.0.50"), &r) == NBR_OK);
        NETNS_CHECK(r.ifindex == static_cast<int>(if_nametoindex("vt0")));
        NETNS_CHECK(r.lan && !r.gateway && !r.entry.exists && r.dst_len == 24);
        NETNS_CHECK(r.dst.s_addr == netns_addr("10.9.0.0").s_addr);
        NETNS_CHECK(nbr_get(fd, 2, netns_addr("10.8.1.1"), &r) == NBR_OK);
        NETNS_CHECK(r.gateway);
        NETNS_CHECK(nbr_get(fd, 3, netns_addr("10.9.0.99"), &r) == NBR_OK);
        NETNS_CHECK(r.gateway && r.dst_len == 32);
        NETNS_CHECK(nbr_get(fd, 4, netns_addr("10.9.0.1"), &r) == NBR_OK);   // our own address
        NETNS_CHECK(!r.lan);
        NETNS_CHECK(nbr_get(fd, 5, netns_addr("192.0.2.1"), &r) == NBR_REFUSED);  // no route at all
        _exit(0);
    }, ::testing::ExitedWithCode(0), "");
}

TEST_F(NeighbourLab, LookupReportsTheEntryThere)
{
    EXPECT_EXIT({
        enter_lab();
        NETNS_CHECK(std::system("ip neigh add 10.9.0.60 lladdr 02:00:5e:10:20:30 dev vt0 nud permanent && "
                                "ip neigh add 10.9.0.61 lladdr 02:00:5e:40:50:60 dev vt0 nud reachable && "
                                "ip neigh add 10.9.0.62 dev vt0 nud failed") == 0);
        int fd = nbr_open();
        NETNS_CHECK(fd >= 0);
        nbr_route r;
        NETNS_CHECK(nbr_get(fd, 1, netns_addr("10.9.0.60"), &r) == NBR_OK);
        NETNS_CHECK(r.entry.exists && r.entry.state == NUD_PERMANENT && nbr_fixed(r.entry));
        NETNS_CHECK(r.entry.hw_len == 6 && std::memcmp(r.entry.hw, mac_a, 6) == 0);
        NETNS_CHECK(nbr_get(fd, 2, netns_addr("10.9.0.61"), &r) == NBR_OK);
        NETNS_CHECK(r.entry.exists && r.entry.state == NUD_REACHABLE && !nbr_fixed(r.entry));
        NETNS_CHECK(r.entry.hw_len == 6 && std::memcmp(r.entry.hw, mac_b, 6) == 0);
        NETNS_CHECK(nbr_get(fd, 3, netns_addr("10.9.0.62"), &r) == NBR_OK);
        NETNS_CHECK(r.entry.exists && r.entry.state == NUD_FAILED && r.entry.hw_len == 0);
        _exit(0);
    }, ::testing::ExitedWithCode(0), "");
}

TEST_F(NeighbourLab, PutWritesKernelAgedEntriesAndCreatesOnlyWhereNoneIs)
{
    EXPECT_EXIT({
        enter_lab();
        int fd = nbr_open();
        NETNS_CHECK(fd >= 0);
        int ifx = static_cast<int>(if_nametoindex("vt0"));
        struct in_addr ip = netns_addr("10.9.0.50");
        NETNS_CHECK(nbr_put(fd, 1, ifx, ip, mac_a, 6, 0) == NBR_OK);
        NETNS_CHECK(lab_neighbours().find("10.9.0.50 lladdr 02:00:5e:10:20:30 STALE") != std::string::npos);
        NETNS_CHECK(nbr_put(fd, 2, ifx, ip, mac_b, 6, 0) == NBR_REFUSED && errno == EEXIST);
        NETNS_CHECK(lab_neighbours().find("02:00:5e:10:20:30") != std::string::npos);
        nbr_route r;
        NETNS_CHECK(nbr_get(fd, 3, ip, &r) == NBR_OK && r.entry.exists);
        NETNS_CHECK(nbr_put(fd, 4, ifx, ip, mac_b, 6, 1) == NBR_OK);
        std::string shown = lab_neighbours();
        NETNS_CHECK(shown.find("10.9.0.50 lladdr 02:00:5e:40:50:60 STALE") != std::string::npos);
        NETNS_CHECK(shown.find("02:00:5e:10:20:30") == std::string::npos);
        NETNS_CHECK(nbr_put(fd, 5, ifx, ip, mac_b, 3, 1) == NBR_REFUSED);   // wrong address length

        // A create never touches an entry that is there, not even a
        // permanent one with the same address.
        NETNS_CHECK(std::system("ip neigh add 10.9.0.51 lladdr 02:00:5e:10:20:30 dev vt0 nud permanent") == 0);
        NETNS_CHECK(nbr_put(fd, 6, ifx, netns_addr("10.9.0.51"), mac_a, 6, 0) == NBR_REFUSED && errno == EEXIST);
        NETNS_CHECK(lab_neighbours().find("10.9.0.51 lladdr 02:00:5e:10:20:30 PERMANENT") != std::string::npos);
        _exit(0);
    }, ::testing::ExitedWithCode(0), "");
}

} // namespace
