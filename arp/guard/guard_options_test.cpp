#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "arp/guard/guard_options.h"
#include "arp/guard/guard_test_support.h"

namespace {

struct run_result {
    int status;
    std::string out;
    std::string err;
};

run_result run(guard_state &g, std::vector<std::string> args, bool check = false)
{
    args.insert(args.begin(), "arpwarden");
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    memory_stream out, err;
    int argc = static_cast<int>(args.size());
    int status = check ? parse_check_options(g, argc, argv.data(), out.f)
                       : parse_options(g, argc, argv.data(), out.f, err.f);
    return run_result{status, out.text(), err.text()};
}

TEST(Options, HelpShowsValuesGivenBeforeIt)
{
    guard_state g;
    run_result r = run(g, {"-n", "5", "-u", "30", "-h", "-t", "9"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("    -n <fakes>          fake replies number (5)\n"), std::string::npos);
    EXPECT_NE(r.out.find("    -u <seconds>        update ethers interval (30)\n"), std::string::npos);
    EXPECT_NE(r.out.find("    -t <mseconds>       time between fakes (50)\n"), std::string::npos);
    EXPECT_EQ(r.out.rfind("usage: arpwarden [-h] [-ajgrxziovd]\n", 0), 0u);
    EXPECT_NE(r.out.find("\n\navailable options:\n"), std::string::npos);

    guard_state g2;
    r = run(g2, {"-h", "-n", "5"});
    EXPECT_NE(r.out.find("fake replies number (2)\n"), std::string::npos);
    EXPECT_NE(r.out.find("mac-ip buffer size (10)\n"), std::string::npos);
}

TEST(Options, BadOptionAndMissingInterfacePrintUsage)
{
    const std::string usage = "usage: arpwarden [-h] [-ajgrxziovd]\n"
                              "    [-f ethers] [-l log] [-p pid] [-m mac] [-c filter] [-u seconds] [-k seconds]\n"
                              "    [-n fakes] [-t mseconds] [-b buf] [-s user] <iface>\n\n";
    for (auto args : std::vector<std::vector<std::string>>{{"-q", "eth0"}, {"-v"}, {}, {"eth0", "-n"}}) {
        guard_state g;
        run_result r = run(g, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, usage);
    }
}

TEST(Options, ValuesFlagsAndDefaults)
{
    guard_state g;
    run_result r = run(g, {"-ddv", "-e", "/tmp/pairs", "-z", "-z", "-b", "3", "-m", "02:00:00:00:00:xx:ff:ff",
                           "eth1", "extra"});
    ASSERT_EQ(r.status, -1);
    EXPECT_EQ(g.opt.debug, 2);
    EXPECT_EQ(g.opt.verbose, 1);
    EXPECT_EQ(g.opt.bcast_fix, 2);
    EXPECT_EQ(g.opt.history_slots, 3);
    EXPECT_EQ(g.opt.ethers_file, "/tmp/pairs");
    EXPECT_EQ(g.opt.fake_template, "02:00:00:00:00:xx");
    EXPECT_EQ(g.opt.iface, "eth1");
    fill_defaults(g);
    EXPECT_EQ(g.opt.log_file, "/var/log/arpwarden_eth1.log");
    EXPECT_EQ(g.opt.pid_file, "/var/run/arpwarden_eth1.pid");
    EXPECT_EQ(g.filter, "arp");
}

TEST(Options, FilterIsCutBeforeArpIsAdded)
{
    guard_state g;
    std::string expr = "not ether src 00:11:22:33:44:55";
    while (expr.size() < 200)
        expr += " and not ether src 00:11:22:33:44:55";
    ASSERT_EQ(run(g, {"-c", expr, "-l", "/tmp/x.log", "eth0"}).status, -1);
    fill_defaults(g);
    EXPECT_EQ(g.filter, expr.substr(0, 118) + " and arp");
    EXPECT_EQ(g.opt.log_file, "/tmp/x.log");
}

TEST(Options, NumbersAreTakenWholeAndInRange)
{
    struct {
        std::vector<std::string> args;
        const char *err;  // nullptr: accepted
    } cases[] = {
        {{"-n", "0", "-t", "2147483647", "-b", "65536", "-u", "60", "-k", "3600"}, nullptr},
        {{"-n", "abc"}, "arpwarden: -n abc: not a number\n"},
        {{"-n", "3x"}, "arpwarden: -n 3x: not a number\n"},
        {{"-t", " 5"}, "arpwarden: -t  5: not a number\n"},
        {{"-u", ""}, "arpwarden: -u : not a number\n"},
        {{"-k", "+5"}, "arpwarden: -k +5: not a number\n"},
        {{"-b", "-"}, "arpwarden: -b -: not a number\n"},
        {{"-n", "-1"}, "arpwarden: -n -1: out of range (0 to 2147483647)\n"},
        {{"-t", "2147483648"}, "arpwarden: -t 2147483648: out of range (0 to 2147483647)\n"},
        {{"-u", "99999999999999999999999"}, "arpwarden: -u 99999999999999999999999: out of range (0 to 2147483647)\n"},
        {{"-b", "65537"}, "arpwarden: -b 65537: out of range (0 to 65536)\n"},
    };
    for (const auto &c : cases) {
        guard_state g;
        auto args = c.args;
        args.push_back("eth0");
        run_result r = run(g, args);
        if (c.err == nullptr) {
            EXPECT_EQ(r.status, -1) << r.err;
            EXPECT_EQ(g.opt.fakes, 0);
            EXPECT_EQ(g.opt.fake_spacing_ms, 2147483647);
            EXPECT_EQ(g.opt.history_slots, 65536);
            EXPECT_EQ(g.opt.update_secs, 60);
            EXPECT_EQ(g.opt.regen_secs, 3600);
        } else {
            EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.args[1];
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST(Options, CheckModeTakesOnlyThePairFile)
{
    guard_state g;
    run_result r = run(g, {"-f", "/tmp/a", "-e", "/tmp/b"}, true);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(g.opt.ethers_file, "/tmp/b");
    for (auto args : std::vector<std::vector<std::string>>{{"-v"}, {"eth0"}, {"-f"}, {"-f", "/tmp/a", "eth0"}}) {
        guard_state g2;
        r = run(g2, args, true);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "usage: arpwarden --check [-f ethers]\n\n");
    }
}

}  // namespace
