#include "ssh/common/config_values.h"

#include <netdb.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ssh/common/test_support.h"

namespace {

std::vector<std::string> words(const char *line)
{
    std::vector<std::string> out;
    std::string copy = line;
    char *s = copy.data();
    char *w;
    while ((w = strdelim(&s)) != nullptr)
        out.emplace_back(w);
    return out;
}

TEST(Strdelim, SplitsOnBlanksAndOneEquals)
{
    struct {
        const char *line;
        std::vector<std::string> want;
    } cases[] = {
        {"Port 22", {"Port", "22"}},
        {"Port=22", {"Port", "22"}},
        {"Port = 22", {"Port", "22"}},
        {"Port\t =\t22", {"Port", "22"}},
        {"a==b", {"a", "", "b"}},  // only one '=' is a separator
        {"  lead", {"", "lead"}},
        {"trail  ", {"trail", ""}},
        {"x \"two words\" y", {"x", "two words", "y"}},
        {"", {""}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(words(c.line), c.want) << c.line;
    std::string bad = "x \"open";
    char *s = bad.data();
    EXPECT_STREQ(strdelim(&s), "x");
    EXPECT_EQ(strdelim(&s), nullptr);  // unterminated quote
}

TEST(AtoiErr, RangeAndErrors)
{
    struct {
        const char *s;
        const char *err;
        int val;
    } cases[] = {{"0", nullptr, 0},          {"2147483647", nullptr, INT_MAX}, {"2147483648", "too large", 0},
                 {"99999999999999999999", "too large", 0}, {"-1", "too small", 0}, {"", "missing", 0},
                 {"12a", "invalid", 0},      {"a", "invalid", 0},              {" 1", "invalid", 0}};
    for (const auto &c : cases) {
        int v = -7;
        const char *err = atoi_err(c.s, &v);
        if (c.err == nullptr) {
            EXPECT_EQ(err, nullptr) << c.s;
            EXPECT_EQ(v, c.val) << c.s;
        } else {
            EXPECT_STREQ(err, c.err) << c.s;
        }
    }
    EXPECT_STREQ(atoi_err(nullptr, nullptr), "missing");
}

TEST(Convtime, UnitsAndErrors)
{
    struct {
        const char *s;
        long want;
    } cases[] = {{"0", 0},         {"90", 90},     {"90s", 90},     {"5m", 300},      {"1h30m", 5400},
                 {"2d", 172800},   {"1w", 604800}, {"1W1D1H1M1S", 694861},          {"", -1},
                 {"m", -1},        {"10x", -1},    {"-5", -1},      {"1h 2m", -1},    {"2147483647", INT_MAX},
                 {"2147483648", -1}, {"3551w", -1}, {nullptr, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(convtime(c.s), c.want) << (c.s ? c.s : "null");
}

TEST(ScanScaled, SuffixesFractionsAndErrors)
{
    struct {
        const char *s;
        long long want;
        int err;
    } cases[] = {
        {"0", 0, 0},          {"512", 512, 0},          {"1K", 1024, 0},      {"1k", 1024, 0},
        {"1.5K", 1536, 0},    {"2M", 2LL << 20, 0},     {"1G", 1LL << 30, 0}, {"3T", 3LL << 40, 0},
        {"1E", 1LL << 60, 0}, {"7B", 7, 0},             {"-2K", -2048, 0},    {".5M", 512 << 10, 0},
        {"", 0, EINVAL},      {"K", 0, EINVAL},         {"1X", 0, EINVAL},    {"1KB", 0, EINVAL},
        {"16E", 0, ERANGE},   {"99999999999999999999", 0, ERANGE},
    };
    for (const auto &c : cases) {
        long long v = -1;
        errno = 0;
        int r = scan_scaled(c.s, &v);
        if (c.err == 0) {
            EXPECT_EQ(r, 0) << c.s;
            EXPECT_EQ(v, c.want) << c.s;
        } else {
            EXPECT_EQ(r, -1) << c.s;
            EXPECT_EQ(errno, c.err) << c.s;
        }
    }
}

TEST(A2tun, LocalRemoteAndAny)
{
    struct {
        const char *s;
        bool want_remote;
        int local, remote;
    } cases[] = {
        {"0", true, 0, SSH_TUNID_ANY},     {"5:7", true, 5, 7},   {"any", true, SSH_TUNID_ANY, SSH_TUNID_ANY},
        {"any:3", true, SSH_TUNID_ANY, 3}, {"3:any", true, 3, SSH_TUNID_ANY},
        {"x", true, SSH_TUNID_ERR, 0},     {"1:", true, SSH_TUNID_ERR, 0}, {":1", true, SSH_TUNID_ERR, 0},
        {"-1", true, SSH_TUNID_ERR, 0},    {"2147483646", true, SSH_TUNID_ERR, 0},
        {"4", false, 4, 0},                {"4:5", false, SSH_TUNID_ERR, 0},
    };
    for (const auto &c : cases) {
        int remote = -99;
        int local = a2tun(c.s, c.want_remote ? &remote : nullptr);
        EXPECT_EQ(local, c.local) << c.s;
        if (c.want_remote && local != SSH_TUNID_ERR) {
            EXPECT_EQ(remote, c.remote) << c.s;
        }
    }
}

TEST(ParseIpqos, NamesAndNumbers)
{
    struct {
        const char *s;
        int want;
    } cases[] = {{"af11", 0x28}, {"AF43", 0x98}, {"cs0", 0},     {"cs7", 0xe0},    {"ef", 0xb8},
                 {"lowdelay", 0x10}, {"throughput", 0x08}, {"reliability", 0x04}, {"le", 0x04},
                 {"none", INT_MAX},  {"0x10", 16}, {"255", 255}, {"256", -1}, {"-1", -1}, {"af44", -1},
                 {"", -1},        {"1x", -1},     {nullptr, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(parse_ipqos(c.s), c.want) << (c.s ? c.s : "null");
    EXPECT_STREQ(iptos2str(0xb8), "ef");
    EXPECT_STREQ(iptos2str(0x11), "0x11");
}

TEST(ValidDomain, Rules)
{
    struct {
        const char *s;
        bool ok;
    } cases[] = {{"example.org", true}, {"a-b_c.example", true}, {"EXAMPLE.Org", true}, {"", false},
                 {".lead", false},      {"-lead", false},        {"a..b", false},       {"a.-b", false},
                 {"sp ace", false},     {"semi;colon", false}};
    for (const auto &c : cases) {
        std::string name = c.s;
        const char *err = nullptr;
        EXPECT_EQ(valid_domain(name.data(), 1, &err), c.ok ? 1 : 0) << c.s;
        if (!c.ok) {
            EXPECT_NE(err, nullptr) << c.s;
        }
    }
    std::string up = "EXAMPLE.Org";
    const char *err;
    valid_domain(up.data(), 1, &err);
    EXPECT_EQ(up, "example.org");
    std::string longname(256, 'a');
    EXPECT_EQ(valid_domain(longname.data(), 0, &err), 0);
}

TEST(A2port, NumbersAndServices)
{
    EXPECT_EQ(a2port("22"), 22);
    EXPECT_EQ(a2port("0"), 0);
    EXPECT_EQ(a2port("65535"), 65535);
    EXPECT_EQ(a2port("65536"), -1);
    EXPECT_EQ(a2port("-1"), -1);
    EXPECT_EQ(a2port(""), -1);
    EXPECT_EQ(a2port("22x"), -1);
    EXPECT_EQ(a2port("no-such-service-name"), -1);
    if (getservbyname("ssh", "tcp") != nullptr) {
        EXPECT_EQ(a2port("ssh"), 22);
    }
}

TEST(ParseUri, SshUris)
{
    struct {
        const char *uri;
        int ok;
        const char *user, *host;
        int port;
    } cases[] = {
        {"ssh://host", 0, nullptr, "host", -1},
        {"ssh://al@host:2222", 0, "al", "host", 2222},
        {"ssh://a%40b@host", 0, "a@b", "host", -1},
        {"ssh://[::1]:22", 0, nullptr, "::1", 22},
        {"ssh://host/", 0, nullptr, "host", -1},
        {"ssh://host/path", -1, nullptr, nullptr, -1},  // no path wanted
        {"sftp://host", -1, nullptr, nullptr, -1},
        {"ssh:/host", -1, nullptr, nullptr, -1},
        {"ssh://al;fp=x@host", -1, nullptr, nullptr, -1},
        {"ssh://host:0", -1, nullptr, nullptr, -1},
        {"ssh://host:99999", -1, nullptr, nullptr, -1},
        {"ssh://", -1, nullptr, nullptr, -1},
        {"ssh://[::1", -1, nullptr, nullptr, -1},
        {"ssh://a%4@host", -1, nullptr, nullptr, -1},
    };
    for (const auto &c : cases) {
        char *user, *host;
        int port;
        ASSERT_EQ(parse_uri("ssh", c.uri, &user, &host, &port, nullptr), c.ok) << c.uri;
        if (c.ok == 0) {
            EXPECT_EQ(take(user), c.user ? c.user : "(null)") << c.uri;
            EXPECT_EQ(take(host), c.host) << c.uri;
            EXPECT_EQ(port, c.port) << c.uri;
        }
    }
    char *user, *host, *path;
    int port;
    ASSERT_EQ(parse_uri("ssh", "ssh://h/some%20dir", &user, &host, &port, &path), 0);
    EXPECT_EQ(take(path), "some dir");
    free(host);
}

TEST(ParseUserHostPort, Forms)
{
    struct {
        const char *s;
        int ok;
        const char *user, *host;
        int port;
    } cases[] = {
        {"host", 0, nullptr, "host", -1},     {"al@host", 0, "al", "host", -1},
        {"al@host:22", 0, "al", "host", 22},  {"a@b@host", 0, "a@b", "host", -1},
        {"[fe80::1]:2200", 0, nullptr, "fe80::1", 2200},
        {"@host", -1, nullptr, nullptr, -1},  {"al@", -1, nullptr, nullptr, -1},
        {"host:", -1, nullptr, nullptr, -1},  {"host:x", -1, nullptr, nullptr, -1},
        {"[::1]x", -1, nullptr, nullptr, -1},
    };
    for (const auto &c : cases) {
        char *user, *host;
        int port;
        ASSERT_EQ(parse_user_host_port(c.s, &user, &host, &port), c.ok) << c.s;
        if (c.ok == 0) {
            EXPECT_EQ(take(user), c.user ? c.user : "(null)") << c.s;
            EXPECT_EQ(take(host), c.host) << c.s;
            EXPECT_EQ(port, c.port) << c.s;
        }
    }
}

TEST(Forwarding, EqualityAndPrivilegedPorts)
{
    char lh[] = "localhost", ch[] = "target", ch2[] = "target", path[] = "/tmp/s";
    struct Forward a = {lh, 8080, nullptr, ch, 80, nullptr};
    struct Forward b = {nullptr, 8080, nullptr, ch2, 80, nullptr};
    EXPECT_FALSE(forward_equals(&a, &b));  // listen host set on one side only
    b.listen_host = lh;
    EXPECT_TRUE(forward_equals(&a, &b));
    b.connect_port = 81;
    EXPECT_FALSE(forward_equals(&a, &b));
    b.connect_port = 80;
    b.connect_path = path;
    EXPECT_FALSE(forward_equals(&a, &b));

    EXPECT_TRUE(bind_permitted(1024, 1000));
    EXPECT_FALSE(bind_permitted(1023, 1000));
    EXPECT_FALSE(bind_permitted(22, 1000));
    EXPECT_TRUE(bind_permitted(22, 0));
    EXPECT_TRUE(bind_permitted(0, 1000));  // a port the system picks
}

} // namespace
