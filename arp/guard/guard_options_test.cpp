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
};

run_result run(guard_state &g, std::vector<std::string> args)
{
    args.insert(args.begin(), "arpwarden");
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    int status = parse_options(g, static_cast<int>(args.size()), argv.data(), out);
    std::fclose(out);
    run_result r{status, std::string(buf, len)};
    std::free(buf);
    return r;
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

}  // namespace
