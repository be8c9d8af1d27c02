// These tests run in a private network namespace of a child process, with a
// veth pair made there; they need root and skip without it.
#include "platform/arp_entry/neighbour.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <unistd.h>

namespace {

const uint8_t mac_a[6] = {0x02, 0x00, 0x5e, 0x10, 0x20, 0x30};
const uint8_t mac_b[6] = {0x02, 0x00, 0x5e, 0x40, 0x50, 0x60};

struct in_addr addr(const char *text)
{
    struct in_addr a;
    inet_pton(AF_INET, text, &a);
    return a;
}

std::string neigh_show()
{
    std::string out;
    FILE *p = popen("ip -4 neigh show dev vt0 2>&1", "r");
    if (p == nullptr)
        return out;
    char line[256];
    while (fgets(line, sizeof line, p) != nullptr)
        out += line;
    pclose(p);
    return out;
}

// Enter a new network namespace with vt0 (10.9.0.1/24) up; exits the child
// on failure so the death-test expectation reports it.
void enter_lab()
{
    if (unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "unshare failed\n");
        _exit(10);
    }
    if (std::system("ip link add vt0 type veth peer name vt1 && ip link set vt1 up && "
                    "ip addr add 10.9.0.1/24 dev vt0 && ip link set vt0 up && "
                    "ip route add 10.8.0.0/16 via 10.9.0.254 && "
                    "ip route add 10.9.0.99/32 via 10.9.0.254") != 0) {
        std::fprintf(stderr, "lab set-up failed\n");
        _exit(11);
    }
}

#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            std::fprintf(stderr, "failed: %s (line %d)\n", #cond, __LINE__); \
            _exit(1);                                                 \
        }                                                             \
    } while (0)

class NeighbourLab : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root for a network namespace";
    }
};

TEST_F(NeighbourLab, RouteLookupTellsLanFromGateway)
{
    EXPECT_EXIT({
        enter_lab();
        int fd = nbr_open();
        CHECK(fd >= 0);
        nbr_route r;
        CHECK(nbr_get(fd, 1, addr("10.9.0.50"), &r) == NBR_OK);
        CHECK(r.ifindex == static_cast<int>(if_nametoindex("vt0")));
        CHECK(r.lan && !r.gateway && !r.has_entry && r.dst_len == 24);
        CHECK(r.dst.s_addr == addr("10.9.0.0").s_addr);
        CHECK(nbr_get(fd, 2, addr("10.8.1.1"), &r) == NBR_OK);
        CHECK(r.gateway);
        CHECK(nbr_get(fd, 3, addr("10.9.0.99"), &r) == NBR_OK);
        CHECK(r.gateway && r.dst_len == 32);
        CHECK(nbr_get(fd, 4, addr("10.9.0.1"), &r) == NBR_OK);   // our own address
        CHECK(!r.lan);
        CHECK(nbr_get(fd, 5, addr("192.0.2.1"), &r) == NBR_REFUSED);  // no route at all
        _exit(0);
    }, ::testing::ExitedWithCode(0), "");
}

TEST_F(NeighbourLab, PutReplacesAndExpiryRemovesOnlyOurEntry)
{
    EXPECT_EXIT({
        enter_lab();
        int fd = nbr_open();
        CHECK(fd >= 0);
        int ifx = static_cast<int>(if_nametoindex("vt0"));
        struct in_addr ip = addr("10.9.0.50");
        CHECK(nbr_put(fd, 1, ifx, ip, mac_a, 6, 0) == NBR_OK);
        CHECK(neigh_show().find("10.9.0.50 lladdr 02:00:5e:10:20:30 PERMANENT") != std::string::npos);
        CHECK(nbr_put(fd, 2, ifx, ip, mac_b, 6, 0) == NBR_REFUSED);   // install over an entry
        nbr_route r;
        CHECK(nbr_get(fd, 3, ip, &r) == NBR_OK && r.has_entry);
        CHECK(nbr_put(fd, 4, ifx, ip, mac_b, 6, 1) == NBR_OK);
        std::string shown = neigh_show();
        CHECK(shown.find("02:00:5e:40:50:60") != std::string::npos);
        CHECK(shown.find("02:00:5e:10:20:30") == std::string::npos);
        CHECK(nbr_put(fd, 5, ifx, ip, mac_b, 3, 1) == NBR_REFUSED);   // wrong address length

        // The removal of an entry that someone replaced since leaves it.
        struct in_addr other = addr("10.9.0.51");
        CHECK(nbr_put(fd, 6, ifx, other, mac_a, 6, 0) == NBR_OK);
        CHECK(nbr_remove_if_ours(fd, 7, ifx, other, mac_b, 6) == NBR_OK);
        CHECK(neigh_show().find("10.9.0.51") != std::string::npos);

        // The helper removes 10.9.0.50 when its time is up.
        struct timespec when;
        clock_gettime(CLOCK_MONOTONIC, &when);
        when.tv_nsec += 300000000;
        if (when.tv_nsec >= 1000000000) {
            when.tv_sec++;
            when.tv_nsec -= 1000000000;
        }
        CHECK(nbr_expire_at(ifx, ip, mac_b, 6, &when) == 0);
        bool gone = false;
        for (int i = 0; i < 100 && !gone; i++) {
            usleep(50000);
            gone = neigh_show().find("10.9.0.50 ") == std::string::npos;
        }
        CHECK(gone);
        CHECK(neigh_show().find("10.9.0.51") != std::string::npos);
        _exit(0);
    }, ::testing::ExitedWithCode(0), "");
}

} // namespace
