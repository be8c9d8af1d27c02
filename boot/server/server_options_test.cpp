#include "boot/server/server_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct OptionCase {
    std::vector<std::string> args;
    int status;
    int debug_level;
    int idle_timeout;
    const char *table;
    const char *dump;
    const char *message;   // on standard error (the messages' stderr-only mode), or ""
};

class ServerOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(ServerOptions, ScanByHand)
{
    const OptionCase &c = GetParam();
    std::vector<char *> argv;
    for (const std::string &a : c.args)
        argv.push_back(const_cast<char *>(a.c_str()));
    server_options o;
    testing::internal::CaptureStderr();
    int status = parse_server_options(static_cast<int>(argv.size()), argv.data(), &o);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(o.debug_level, c.debug_level);
    EXPECT_EQ(o.idle_timeout, c.idle_timeout);
    EXPECT_STREQ(o.host_table_path, c.table);
    EXPECT_STREQ(o.dump_path, c.dump);
    if (*c.message)
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    else
        EXPECT_EQ(err, "");
}

constexpr const char *tab = "/etc/bootptab";
constexpr const char *dmp = "/tmp/hostcfgd.dump";

INSTANTIATE_TEST_SUITE_P(Table, ServerOptions, testing::Values(
    OptionCase{{"-d", "-d", "-s"}, 0, 2, 900, tab, dmp, ""},
    OptionCase{{"-d"}, 1, 0, 900, tab, dmp, "invalid debug level (-d without a value)"},
    OptionCase{{"-d", "2"}, 0, 2, 900, tab, dmp, ""},
    OptionCase{{"-d2"}, 0, 2, 900, tab, dmp, ""},
    // A value that is not a whole number in range ends the scan with 1.
    OptionCase{{"-d-5"}, 1, 0, 900, tab, dmp, "invalid debug level (-d -5)"},
    OptionCase{{"-d", "x", "/srv/table"}, 1, 0, 900, tab, dmp, "invalid debug level (-d x)"},
    OptionCase{{"-d", "2x"}, 1, 0, 900, tab, dmp, "invalid debug level (-d 2x)"},
    OptionCase{{"-d", "-5"}, 1, 1, 900, tab, dmp, "unknown switch: -5"},
    OptionCase{{"-t", "0"}, 0, 0, 0, tab, dmp, ""},
    OptionCase{{"-t2"}, 0, 0, 120, tab, dmp, ""},
    OptionCase{{"-t", "soon"}, 1, 0, 900, tab, dmp, "invalid timeout specification (-t soon)"},
    OptionCase{{"-t", "-1"}, 1, 0, 900, tab, dmp, "invalid timeout specification (-t -1)"},
    OptionCase{{"-t", "40000000"}, 1, 0, 900, tab, dmp, "invalid timeout specification (-t 40000000)"},
    OptionCase{{"-c", "tmp"}, 0, 0, 900, tab, dmp, "hostcfgd: invalid chdir specification"},
    OptionCase{{"-x"}, 1, 0, 900, tab, dmp, "usage:  hostcfgd [-i | -s]"},
    OptionCase{{"/srv/table"}, 0, 0, 900, "/srv/table", dmp, ""},
    OptionCase{{"-i", "/srv/table", "/srv/dump", "extra"}, 0, 0, 900, "/srv/table", "/srv/dump", ""}),
    [](const testing::TestParamInfo<OptionCase> &info) { return "case" + std::to_string(info.index); });

TEST(ServerOptionsModes, SwitchesSetTheModeAndTheName)
{
    const char *args[] = {"-s", "-h", "bootsrv", "-c", "/srv"};
    server_options o;
    ASSERT_EQ(parse_server_options(5, const_cast<char **>(args), &o), 0);
    EXPECT_EQ(o.standalone, 1);
    EXPECT_STREQ(o.server_name, "bootsrv");
    EXPECT_STREQ(o.chdir_path, "/srv");
    const char *inetd[] = {"-i"};
    server_options p;
    parse_server_options(1, const_cast<char **>(inetd), &p);
    EXPECT_EQ(p.standalone, 0);
}

TEST(ServerLongOptions, ForegroundIsTakenOutAndHelpListsIt)
{
    std::vector<std::string> args = {"hostcfgd", "-d", "1", "--foreground", "-s", "/srv/table"};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    server_options o;
    ASSERT_EQ(take_server_long_options(argc, argv.data(), &o), long_options_proceed);
    EXPECT_TRUE(o.foreground);
    ASSERT_EQ(parse_server_options(argc - 1, argv.data() + 1, &o), 0);
    EXPECT_EQ(o.debug_level, 1);
    EXPECT_EQ(o.standalone, 1);
    EXPECT_STREQ(o.host_table_path, "/srv/table");

    char help[] = "--help";
    char *help_argv[] = {args[0].data(), help, nullptr};
    int help_argc = 2;
    server_options p;
    testing::internal::CaptureStdout();
    EXPECT_EQ(take_server_long_options(help_argc, help_argv, &p), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("usage:  hostcfgd [-i | -s]"), 0u) << out;
    for (const char *flag : {"--foreground", "--check", "--dump"})
        EXPECT_NE(out.find(flag), std::string::npos) << out;
    EXPECT_FALSE(p.foreground);
}

} // namespace
