// These tests run in a private network namespace of a child process, with a
// veth pair made there; they need root and skip without it.
#include "platform/arp_entry/neighbour.h"
#include "platform/arp_entry/netns_test_support.h"

#include <cstdio>
#include <cstring>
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
        NETNS_CHECK(r.lan && !r.gateway && !r.has_entry && r.dst_len == 24);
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

TEST_F(NeighbourLab, PutReplacesAndExpiryRemovesOnlyOurEntry)
{
    EXPECT_EXIT({
        enter_lab();
        int fd = nbr_open();
        NETNS_CHECK(fd >= 0);
        int ifx = static_cast<int>(if_nametoindex("vt0"));
        struct in_addr ip = netns_addr("10.9.0.50");
        NETNS_CHECK(nbr_put(fd, 1, ifx, ip, mac_a, 6, 0) == NBR_OK);
        NETNS_CHECK(lab_neighbours().find("10.9.0.50 lladdr 02:00:5e:10:20:30 PERMANENT") != std::string::npos);
        NETNS_CHECK(nbr_put(fd, 2, ifx, ip, mac_b, 6, 0) == NBR_REFUSED);   // install over an entry
        nbr_route r;
        NETNS_CHECK(nbr_get(fd, 3, ip, &r) == NBR_OK && r.has_entry);
        NETNS_CHECK(nbr_put(fd, 4, ifx, ip, mac_b, 6, 1) == NBR_OK);
        std::string shown = lab_neighbours();
        NETNS_CHECK(shown.find("02:00:5e:40:50:60") != std::string::npos);
        NETNS_CHECK(shown.find("02:00:5e:10:20:30") == std::string::npos);
        NETNS_CHECK(nbr_put(fd, 5, ifx, ip, mac_b, 3, 1) == NBR_REFUSED);   // wrong address length

        // The removal of an entry that someone replaced since leaves it.
        struct in_addr other = netns_addr("10.9.0.51");
        NETNS_CHECK(nbr_put(fd, 6, ifx, other, mac_a, 6, 0) == NBR_OK);
        NETNS_CHECK(nbr_remove_if_ours(fd, 7, ifx, other, mac_b, 6) == NBR_OK);
        NETNS_CHECK(lab_neighbours().find("10.9.0.51") != std::string::npos);

        // The helper removes 10.9.0.50 when its time is up.
        struct timespec when;
        clock_gettime(CLOCK_MONOTONIC, &when);
        when.tv_nsec += 300000000;
        if (when.tv_nsec >= 1000000000) {
            when.tv_sec++;
            when.tv_nsec -= 1000000000;
        }
        NETNS_CHECK(nbr_expire_at(ifx, ip, mac_b, 6, &when) == 0);
        bool gone = false;
        for (int i = 0; i < 100 && !gone; i++) {
            usleep(50000);
            gone = lab_neighbours().find("10.9.0.50 ") == std::string::npos;
        }
        NETNS_CHECK(gone);
        NETNS_CHECK(lab_neighbours().find("10.9.0.51") != std::string::npos);
        _exit(0);
    }, ::testing::ExitedWithCode(0), "");
}

} // namespace
