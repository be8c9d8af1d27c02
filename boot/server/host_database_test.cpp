#include "boot/common/boot_log.h"
#include "boot/server/host_database.h"
#include "boot/server/host_database_test_support.h"
#include "boot/server/host_table_reader.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using DatabaseTest = HostDatabaseTest;

std::string testdata(const char *name)
{
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/testdata/" + name;
}

std::string file_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The dump without its "# Dump taken" line, the one line that depends on
// the time it was written.
std::string without_time(const std::string &dump)
{
    size_t at = dump.find("# Dump taken ");
    if (at == std::string::npos)
        return dump;
    return dump.substr(0, at) + dump.substr(dump.find('\n', at) + 1);
}

// Reads path as the host table; returns what was logged.
std::string load(const std::string &path)
{
    host_table_path = path.c_str();
    testing::internal::CaptureStderr();
    load_host_table(1);
    return testing::internal::GetCapturedStderr();
}

in_addr ip(const char *text)
{
    in_addr a{};
    inet_aton(text, &a);
    return a;
}

const char *name_of(const host_entry *e)
{
    return e ? e->hostname->text : "(none)";
}

} // namespace

// site.bootptab has nested templates, several subnets, hardware addresses
// that differ only in their last bytes, duplicate hardware addresses, IP
// addresses and names, refused entries and every kind of value; site.dump is
// what the server wrote for it before its tables had an index.
TEST_F(DatabaseTest, DumpOfTheSiteTableIsByteForByteTheEarlierOne)
{
    progname = "hostcfgd";
    std::string table = testdata("site.bootptab");
    std::string logged = load(table);
    std::string want = file_text(testdata("site.dump"));
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(without_time(dump_text("/tmp/hostcfgd.dump", 0)), without_time(want));

    // Each message names the line its entry begins on.
    for (std::string message : {"duplicate Ethernet address: 02:00:00:00:00:05 (" + table + ":324)",
                                "duplicate Ethernet address: 02:00:00:03:00:00 (" + table + ":",
                                "duplicate Reserved address:  (" + table + ":342)",
                                "can't find tc=\".nowhere\" (" + table + ":344)",
                                "in entry named \"bad-entry\", symbol \"ms\": bad value (" + table + ":346)"})
        EXPECT_NE(logged.find(message), std::string::npos) << message << "\n" << logged;

    const uint8_t twice[6] = {2, 0, 0, 0, 0, 5};        // a5, then dup-other-net
    const uint8_t thirty[6] = {2, 0, 0, 3, 0, 0};       // d0 .. d29
    const uint8_t zero[6] = {};
    EXPECT_STREQ(name_of(find_host_by_hwaddr(1, twice)), "dup-other-net");
    EXPECT_STREQ(name_of(find_host_by_hwaddr(1, thirty)), "d29");
    EXPECT_STREQ(name_of(find_host_by_hwaddr(0, zero)), "typezero1");
    EXPECT_STREQ(name_of(find_host_by_ip(ip("10.1.1.77"))), "twin-ip2");
    EXPECT_STREQ(find_host_by_name("same-name")->bootfile->text, "second");
    EXPECT_EQ(find_host_by_name("dup-same-net"), nullptr);
    EXPECT_EQ(find_host_by_name("bad-entry"), nullptr);
}

// 100,000 generated hosts: every hardware address in two subnets (both
// kept, the later found), every 100th also again in its first subnet and
// with another mask (both refused), every 50th IP address given twice.
TEST_F(DatabaseTest, LookUpsAndDuplicateRulesAtSiteScale)
{
    constexpr int pairs = 50000;
    auto mac = [](int n) {
        char text[32];
        std::snprintf(text, sizeof text, "02:00:%02x:%02x:%02x:%02x", n >> 24 & 255, n >> 16 & 255,
                      n >> 8 & 255, n & 255);
        return std::string(text);
    };
    auto address = [](int n, int net) {
        char text[32];
        std::snprintf(text, sizeof text, "10.%d.%d.%d", net, n / 250 % 250, n % 250 + 1);
        return std::string(text);
    };
    auto name = [](char kind, int n) { return kind + std::to_string(n); };
    char path[] = "/tmp/hostcfgd-scale-XXXXXX";
    {
        file_owner fp(fdopen(mkstemp(path), "w"));
        ASSERT_TRUE(fp);
        auto entry = [&](char kind, int n, const char *hw, const std::string &a, const char *mask) {
            std::fprintf(fp.get(), "%c%d:%s%s%sip=%s:%s%s%s\n", kind, n, hw ? "ha=\"" : "", hw ? hw : "",
                         hw ? "\":" : "", a.c_str(), mask ? "sm=" : "", mask ? mask : "", mask ? ":" : "");
        };
        for (int n = 0; n < pairs; n++) {
            std::string m = mac(n), a = address(n, 1), b = address(n, 2);
            entry('h', n, m.c_str(), a, "255.255.255.0");
            entry('g', n, m.c_str(), b, "255.255.255.0");
            if (n % 100 == 0) {
                entry('x', n, m.c_str(), a, "255.255.255.0");
                entry('y', n, m.c_str(), b, "255.255.0.0");
            }
            if (n % 50 == 0)
                entry('t', n, nullptr, a, nullptr);
        }
    }
    std::string logged = load(path);
    unlink(path);

    size_t duplicates = 0;
    for (size_t at = 0; (at = logged.find("duplicate Ethernet address", at)) != std::string::npos; at++)
        duplicates++;
    EXPECT_EQ(duplicates, 2u * pairs / 100);

    int wrong = 0;
    for (int n = 0; n < pairs && wrong < 5; n++) {
        uint8_t hw[6];
        ASSERT_EQ(prs_haddr_hex(mac(n).c_str(), hw, 6), 0);
        host_entry *by_hw = find_host_by_hwaddr(1, hw);
        host_entry *by_ip = find_host_by_ip(ip(address(n, 1).c_str()));
        host_entry *h = find_host_by_name(name('h', n).c_str());
        bool ok = name_of(by_hw) == name('g', n) && name_of(by_ip) == name(n % 50 ? 'h' : 't', n) &&
                  h && std::memcmp(h->hw_addr, hw, 6) == 0 &&
                  !find_host_by_name(name('x', n).c_str()) && !find_host_by_name(name('y', n).c_str()) &&
                  !find_host_by_hwaddr(6, hw);
        if (!ok) {
            ADD_FAILURE() << "host " << n << ": by hardware " << name_of(by_hw) << ", by IP "
                          << name_of(by_ip);
            wrong++;
        }
    }
    const uint8_t unknown[6] = {2, 0, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(find_host_by_hwaddr(1, unknown), nullptr);
    EXPECT_EQ(find_host_by_ip(ip("10.99.0.1")), nullptr);
    EXPECT_EQ(find_host_by_name("nobody"), nullptr);
}
