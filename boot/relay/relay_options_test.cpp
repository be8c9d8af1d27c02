#include "boot/relay/relay_options.h"

#include "boot/common/boot_log.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct parsed {
    int at;
    relay_config cfg;
    int debug;
    std::string err;
};

parsed parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "hostcfgrelay");
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    progname = "hostcfgrelay";
    debug_level = 0;
    parsed p{};
    testing::internal::CaptureStderr();
    p.at = relay_parse_options(static_cast<int>(args.size()), argv.data(), &p.cfg);
    p.err = testing::internal::GetCapturedStderr();
    p.debug = debug_level;
    return p;
}

TEST(RelayOptions, ValuesAttachedOrFollowing)
{
    parsed p = parse({"-d3", "-h", "7", "-w0", "-t", "2", "-i", "server"});
    EXPECT_EQ(p.at, 8);
    EXPECT_EQ(p.debug, 3);
    EXPECT_EQ(p.cfg.max_hops, 7u);
    EXPECT_EQ(p.cfg.min_wait, 0u);
    EXPECT_EQ(p.cfg.idle_timeout, 120);
    EXPECT_EQ(p.cfg.standalone, 0);
    EXPECT_EQ(p.err, "");

    p = parse({"-i", "-s", "-t0", "10.0.0.1"});
    EXPECT_EQ(p.cfg.standalone, 1);
    EXPECT_EQ(p.cfg.idle_timeout, 0);
}

TEST(RelayOptions, BareDebugSwitchBeforeAnotherSwitchAddsOne)
{
    parsed p = parse({"-d", "-d", "-d", "-s", "srv"});
    EXPECT_EQ(p.debug, 3);
    EXPECT_EQ(p.at, 5);
}

TEST(RelayOptions, BadValuesWarnAndKeepDefaults)
{
    struct {
        std::vector<std::string> args;
        const char *warning;
    } cases[] = {
        {{"-h", "17", "srv"}, "hostcfgrelay: invalid hop count limit\n"},
        {{"-w61", "srv"}, "hostcfgrelay: invalid wait time\n"},
        {{"-w", "-1", "srv"}, "hostcfgrelay: invalid wait time\n"},
        {{"-tx", "srv"}, "hostcfgrelay: invalid timeout specification\n"},
        {{"-d", "lots", "srv"}, "hostcfgrelay: invalid debug level\n"},
        {{"-h3x", "srv"}, "hostcfgrelay: invalid hop count limit\n"},
    };
    for (const auto &c : cases) {
        parsed p = parse(c.args);
        EXPECT_EQ(p.err, c.warning) << c.args[0];
        EXPECT_EQ(p.at, static_cast<int>(c.args.size())) << c.args[0];
        EXPECT_EQ(p.cfg.max_hops, relay_max_hops_default);
        EXPECT_EQ(p.cfg.min_wait, relay_min_wait_default);
        EXPECT_EQ(p.cfg.idle_timeout, relay_idle_timeout_default);
        EXPECT_EQ(p.debug, 0);
    }
    // The limits themselves are accepted.
    parsed p = parse({"-h16", "-w60", "srv"});
    EXPECT_EQ(p.cfg.max_hops, 16u);
    EXPECT_EQ(p.cfg.min_wait, 60u);
}

TEST(RelayOptions, UnknownSwitchOrMissingServerShowsUsage)
{
    parsed p = parse({"-x", "srv"});
    EXPECT_EQ(p.at, -1);
    EXPECT_EQ(p.err.rfind("hostcfgrelay: unknown switch: -x\nusage:  hostcfgrelay [-d level]", 0), 0u) << p.err;
    p = parse({"-d", "2"});
    EXPECT_EQ(p.at, -1);
    EXPECT_EQ(p.err.rfind("hostcfgrelay: missing server name\nusage:", 0), 0u) << p.err;
    EXPECT_NE(p.err.find("\t -w n\tset min wait time (secs)\n"), std::string::npos);
    // The value of -d is taken from the next argument even if that was
    // meant as the server.
    p = parse({"-d", "srv"});
    EXPECT_EQ(p.at, -1);
    EXPECT_EQ(p.err.rfind("hostcfgrelay: invalid debug level\nhostcfgrelay: missing server name\n", 0), 0u);
}

TEST(RelayServerAddress, DottedQuadOrHostName)
{
    struct in_addr a;
    ASSERT_EQ(relay_server_address("10.1.2.3", &a), 0);
    EXPECT_EQ(a.s_addr, inet_addr("10.1.2.3"));
    EXPECT_EQ(relay_server_address("10.1.2.300", &a), -1);   // not all-ones
    EXPECT_EQ(relay_server_address("1junk", &a), -1);
    ASSERT_EQ(relay_server_address("localhost", &a), 0);
    EXPECT_EQ(a.s_addr, htonl(INADDR_LOOPBACK));
    // An unknown host name is refused by the end-to-end tests, where no
    // name server can be asked.
}

} // namespace
