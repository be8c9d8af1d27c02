#include "arp/probe/interface_choice.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "arp/probe/command_line_fixture.h"

namespace {

// An interface address list built from rows, linked like getifaddrs' own.
class address_list {
public:
    struct row {
        const char *name;
        const char *address;   // null: no address
        const char *mask;      // null: no netmask
        unsigned flags;
        int family = AF_INET;
    };

    explicit address_list(std::vector<row> rows)
    {
        for (const row &r : rows) {
            ifaddrs &e = entries_.emplace_back();
            e = ifaddrs{};
            e.ifa_name = const_cast<char *>(r.name);
            e.ifa_flags = r.flags;
            e.ifa_addr = r.address ? sockaddr_of(r.address, r.family) : nullptr;
            e.ifa_netmask = r.mask ? sockaddr_of(r.mask, AF_INET) : nullptr;
        }
        for (size_t i = 0; i + 1 < entries_.size(); i++)
            entries_[i].ifa_next = &entries_[i + 1];
    }
    const ifaddrs *head() const { return entries_.empty() ? nullptr : &entries_[0]; }

private:
    sockaddr *sockaddr_of(const char *text, int family)
    {
        sockaddr_in &sin = addresses_.emplace_back();
        sin = sockaddr_in{};
        sin.sin_family = static_cast<sa_family_t>(family);
        inet_aton(text, &sin.sin_addr);
        return reinterpret_cast<sockaddr *>(&sin);
    }
    std::deque<ifaddrs> entries_;
    std::deque<sockaddr_in> addresses_;
};

constexpr unsigned up = IFF_UP;

const address_list lab({
    {"eth0", "10.0.0.5", "255.0.0.0", up},
    {"down0", "10.1.2.5", "255.255.255.0", 0},
    {"lo", "10.1.2.1", "255.255.255.0", up | IFF_LOOPBACK},
    {"ppp0", "10.1.2.9", "255.255.255.0", up | IFF_POINTOPOINT},
    {"v6", "10.1.2.8", "255.255.255.0", up, AF_INET6},
    {"nomask", "10.1.2.7", nullptr, up},
    {"noaddr", nullptr, "255.255.255.0", up},
    {"eth1", "10.1.0.5", "255.255.0.0", up},
    {"eth2", "10.1.2.6", "255.255.255.0", up},
    {"eth3", "10.1.2.7", "255.255.255.0", up},
    {"eth4", "192.168.7.1", "255.255.255.0", up},
});

TEST(InterfaceChoice, LongestPrefixHoldingTheTargetFirstAmongEquals)
{
    const std::pair<const char *, const char *> cases[] = {
        {"10.1.2.3", "eth2"},      // /24 beats /16 and /8; eth2 listed before eth3
        {"10.1.9.9", "eth1"},
        {"10.200.0.1", "eth0"},
        {"192.168.7.200", "eth4"},
        {"172.16.0.1", nullptr},
    };
    for (const auto &[target, expected] : cases) {
        char name[interface_name_size] = "";
        std::string error;
        captured_stream log;
        bool found = guess_interface(lab.head(), ip(target), 0, log.f, name, error);
        EXPECT_EQ(found, expected != nullptr) << target;
        if (expected) {
            EXPECT_STREQ(name, expected) << target;
        } else {
            EXPECT_NE(error.find("172.16.0.1"), std::string::npos) << error;
        }
        EXPECT_EQ(log.text(), "");
    }
}

TEST(InterfaceChoice, LongNamesAreCutToFifteenCharacters)
{
    const address_list list({{"a-very-long-interface-name", "10.0.0.1", "255.255.255.0", up}});
    char name[interface_name_size];
    std::string error;
    captured_stream log;
    ASSERT_TRUE(guess_interface(list.head(), ip("10.0.0.2"), 1, log.f, name, error));
    EXPECT_STREQ(name, "a-very-long-int");
    EXPECT_NE(log.text().find("a-very-long-int"), std::string::npos);
}

TEST(InterfaceChoice, EmptyListMatchesNothing)
{
    char name[interface_name_size];
    std::string error;
    captured_stream log;
    EXPECT_FALSE(guess_interface(nullptr, ip("10.0.0.2"), 2, log.f, name, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(log.text().empty());
}

} // namespace
