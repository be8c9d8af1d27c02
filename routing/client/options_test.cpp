#include "routing/client/options.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tarnctl {
namespace {

bool parse(std::vector<std::string> args, Options &o)
{
    args.insert(args.begin(), "tarnctl");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return read_options(static_cast<int>(args.size()), argv.data(), o);
}

TEST(ReadOptions, Table)
{
    struct Case {
        std::vector<std::string> args;
        std::string path;
        int codes, restrict_requested;
        std::optional<std::string> command;
    } cases[] = {
        {{}, "/var/run/tarn.ctl", 0, 0, std::nullopt},
        {{"-s", "/tmp/t.ctl"}, "/tmp/t.ctl", 0, 0, std::nullopt},
        {{"-l"}, "tarn.ctl", 0, 0, std::nullopt},
        {{"-s", "/run/x/y.ctl", "-l"}, "/run/x/y.ctl", 0, 0, std::nullopt},  // -s first: -l does nothing
        {{"-l", "-s", "/run/x/y.ctl"}, "/run/x/y.ctl", 0, 0, std::nullopt},
        {{"-vv", "-v"}, "/var/run/tarn.ctl", 3, 0, std::nullopt},
        {{"-r", "sh", "ro", "10.0.0.0/8"}, "/var/run/tarn.ctl", 0, 1, "sh ro 10.0.0.0/8"},
        {{"show", "route", "-v"}, "/var/run/tarn.ctl", 0, 0, "show route -v"},  // options end at the command
        {{"-s/tmp/a", "--", "-v"}, "/tmp/a", 0, 0, "-v"},
    };
    for (const Case &c : cases) {
        Options o;
        ASSERT_TRUE(parse(c.args, o));
        EXPECT_EQ(o.socket_path, c.path);
        EXPECT_EQ(o.show_codes, c.codes);
        EXPECT_EQ(o.restrict_requested, c.restrict_requested);
        EXPECT_EQ(o.initial_command, c.command);
    }
}

TEST(ReadOptions, UsageErrors)
{
    for (std::vector<std::string> args : {std::vector<std::string>{"-x"}, {"-s"}, {"-v", "-h"}}) {
        Options o;
        EXPECT_FALSE(parse(args, o)) << args[0];
    }
}

TEST(CommandStart, LongOptionsAreLookedForOnlyBeforeTheCommand)
{
    struct Case {
        std::vector<std::string> args;
        int start;
    } cases[] = {
        {{}, 1},
        {{"-s", "/tmp/t.ctl"}, 3},
        {{"-s", "/tmp/t.ctl", "show", "--help"}, 3},
        {{"-vs", "show", "status"}, 3},        // "show" is the value of -s
        {{"-sshow", "status"}, 2},
        {{"-r", "sh", "ro"}, 2},
        {{"show", "--help"}, 1},
        {{"-l", "--help"}, 3},
        {{"-s/tmp/a", "--", "-v"}, 2},
        {{"-", "x"}, 1},
    };
    for (Case &c : cases) {
        c.args.insert(c.args.begin(), "tarnctl");
        std::vector<char *> argv;
        for (std::string &a : c.args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(command_start(static_cast<int>(c.args.size()), argv.data()), c.start)
            << ::testing::PrintToString(c.args);
    }
}

} // namespace
} // namespace tarnctl
