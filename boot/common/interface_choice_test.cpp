#include "boot/common/interface_choice.h"

#include "platform/ifconf/ifconf.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

struct in_addr ip(const char *text)
{
    struct in_addr a;
    inet_pton(AF_INET, text, &a);
    return a;
}

boot_interface iface(const char *name, const char *addr)
{
    boot_interface b{};
    std::strncpy(b.name, name, IFNAMSIZ);
    b.addr = ip(addr);
    return b;
}

TEST(FindInterface, LongestCommonPrefixOfAtLeastEightBits)
{
    const boot_interface list[] = {iface("eth0", "10.1.2.1"), iface("eth1", "192.168.5.1")};
    struct { const char *addr; const char *want; } cases[] = {
        {"10.1.2.77", "eth0"},      // 25 bits in common
        {"11.0.0.1", nullptr},      // only 7
        {"172.16.0.1", nullptr},
        {"192.168.200.9", "eth1"},
        {"10.200.0.1", "eth0"},     // 8 bits are enough
        {"0.0.0.0", nullptr},       // no address
    };
    for (const auto &c : cases) {
        const boot_interface *got = find_interface_among(list, 2, ip(c.addr));
        if (c.want == nullptr)
            EXPECT_EQ(got, nullptr) << c.addr;
        else
            EXPECT_STREQ(got ? got->name : "(none)", c.want) << c.addr;
    }
}

TEST(FindInterface, EarlierRecordWinsATie)
{
    // 10.1.0.0 shares 30 leading bits with both 10.1.0.2 and 10.1.0.3.
    const boot_interface list[] = {iface("a", "10.1.0.2"), iface("b", "10.1.0.3")};
    EXPECT_STREQ(find_interface_among(list, 2, ip("10.1.0.0"))->name, "a");
    const boot_interface reversed[] = {list[1], list[0]};
    EXPECT_STREQ(find_interface_among(reversed, 2, ip("10.1.0.0"))->name, "b");
    EXPECT_STREQ(find_interface_among(list, 2, ip("10.1.0.3"))->name, "b");
}

TEST(CommonPrefixBits, Table)
{
    struct { const char *a, *b; int bits; } cases[] = {
        {"10.1.2.1", "10.1.2.77", 25},
        {"10.1.2.1", "11.0.0.1", 7},
        {"1.2.3.4", "1.2.3.4", 32},
        {"128.0.0.0", "0.0.0.0", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(common_prefix_bits(ip(c.a), ip(c.b)), c.bits) << c.a << " " << c.b;
}

TEST(InterfacesFromList, SkipsOtherFamiliesAndPartialRecords)
{
    alignas(struct ifreq) unsigned char buf[3 * sizeof(struct ifreq)] = {};
    auto *ifr = reinterpret_cast<struct ifreq *>(buf);
    const char *names[] = {"lo", "x25", "eth0"};
    const char *addrs[] = {"127.0.0.1", nullptr, "10.1.2.1"};
    for (int i = 0; i < 3; i++) {
        std::memcpy(ifr[i].ifr_name, names[i], std::strlen(names[i]));
        auto *sin = reinterpret_cast<struct sockaddr_in *>(&ifr[i].ifr_addr);
        sin->sin_family = addrs[i] ? AF_INET : AF_UNSPEC;
        if (addrs[i])
            sin->sin_addr = ip(addrs[i]);
    }
    // A full 16-byte name is not terminated in the list.
    std::memset(ifr[2].ifr_name, 'e', IFNAMSIZ);
    boot_interface out[4];
    EXPECT_EQ(interfaces_from_list(buf, sizeof buf, out, 4), 2);
    EXPECT_STREQ(out[0].name, "lo");
    EXPECT_EQ(std::string(out[1].name), std::string(IFNAMSIZ, 'e'));
    EXPECT_EQ(out[1].addr.s_addr, ip("10.1.2.1").s_addr);
    EXPECT_EQ(interfaces_from_list(buf, sizeof buf - 1, out, 4), 1);
    EXPECT_EQ(interfaces_from_list(buf, sizeof buf, out, 1), 1);
}

} // namespace
