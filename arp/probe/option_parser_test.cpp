#include "arp/probe/option_parser.h"

#include <gtest/gtest.h>

#include <sstream>

#include "arp/probe/command_line_fixture.h"

namespace {

using args = std::vector<std::string>;

TEST(OptionParser, RawAndQuietStylesCombineInOrder)
{
    const std::pair<args, output_style_t> cases[] = {
        {{}, output_style_t::normal},
        {{"-r"}, output_style_t::raw},
        {{"-R"}, output_style_t::raw_other},
        {{"-r", "-R"}, output_style_t::raw_both},
        {{"-R", "-r"}, output_style_t::raw_both},
        {{"-r", "-r"}, output_style_t::raw},
        {{"-r", "-R", "-r"}, output_style_t::raw},
        {{"-r", "-q"}, output_style_t::quiet},
        {{"-q", "-r"}, output_style_t::raw},
        {{"-R", "-D"}, output_style_t::dots},
        {{"-D", "-R"}, output_style_t::raw_other},
        {{"-D", "-q"}, output_style_t::quiet},
    };
    for (const auto &[a, style] : cases) {
        command_line_run run(a, true);
        ASSERT_EQ(run.result, step_result::proceed);
        EXPECT_EQ(run.s.output_style, style) << ::testing::PrintToString(a);
    }
}

struct refusal {
    args a;
    const char *message;   // exactly what goes to standard error
};

TEST(OptionParser, ChecksMadeAtOnceRefuseWithTheirMessage)
{
    const refusal cases[] = {
        {{"-t", "aa:bb:cc:dd:ee:ff", "-T", "10.0.0.1"},
         "linkprobe: -T can only be used in MAC ping mode\n"},
        {{"-T", "10.0.0.1", "-t", "aa:bb:cc:dd:ee:ff"},
         "linkprobe: -t can only be used in IP ping mode\n"},
        {{"-T", "10.0.0.1", "-U"}, "linkprobe: -U can only be used in IP ping mode\n"},
        {{"-S", "255.255.255.255"},
         "linkprobe: Can't resolve 255.255.255.255, or 255.255.255.255 is broadcast. "
         "If it is, use -b instead of -S\n"},
        {{"-S", "no.such.host"},
         "linkprobe: Can't resolve no.such.host, or no.such.host is broadcast. "
         "If it is, use -b instead of -S\n"},
        {{"-T", "255.255.255.255"},
         "linkprobe: Can't resolve 255.255.255.255, or 255.255.255.255 is broadcast. "
         "If it is, use -B instead of -T\n"},
        {{"-s", "zz"}, "linkprobe: Weird MAC addr zz\n"},
        {{"-t", "bad"}, "Illegal MAC addr bad\n"},
        {{"-i", "em0:1"},
         "linkprobe: If you're trying to feed me an interface alias then you don't really\n"
         "know what this programs does, do you?\n"
         "Use -I if you really mean it (undocumented on purpose)\n"},
    };
    for (const auto &c : cases) {
        command_line_run run(c.a, true);
        EXPECT_EQ(run.result, step_result::exit_failure) << ::testing::PrintToString(c.a);
        EXPECT_EQ(run.err.text(), c.message);
    }
}

TEST(OptionParser, OptionsTakeEffect)
{
    command_line_run run({"-U", "-T", "gw", "-I", "em0:1", "-s", "0:1:2:3:4:5", "-c", "5", "-C", "2",
                          "-S", "10.1.2.3", "-v", "-v", "-w", "250", "-m", "host", "-a", "-e",
                          "-A", "-d", "-P", "-u", "-p", "-F"},
                         true);
    ASSERT_EQ(run.result, step_result::proceed) << run.err.text();
    const probe_settings &s = run.s;
    EXPECT_TRUE(s.unsolicited);
    EXPECT_EQ(s.probe_mode, probe_mode_t::mac_probe);
    EXPECT_EQ(s.target_ip, ip("10.0.0.9"));
    EXPECT_EQ(*s.interface_name, "em0:1");
    EXPECT_TRUE(s.source_mac_given);
    EXPECT_EQ(s.source_mac[5], 5);
    EXPECT_EQ(s.probe_limit, 5u);
    EXPECT_EQ(s.reply_limit, 2u);
    EXPECT_EQ(s.source_ip, ip("10.1.2.3"));
    EXPECT_TRUE(s.source_ip_given);
    EXPECT_EQ(s.verbosity, 2);
    EXPECT_EQ(s.wait_us, 250u);
    EXPECT_EQ(*s.timestamp_type, "host");
    EXPECT_TRUE(s.beep_on_reply && s.beep_on_silence && s.match_requested_only &&
                s.find_duplicates && s.send_replies && s.show_sent_count && s.promiscuous &&
                s.no_interface_guess);
}

TEST(OptionParser, DefaultsLeaveNoReplyLimit)
{
    command_line_run run({}, true);
    EXPECT_FALSE(run.s.reply_limit.has_value());
    EXPECT_EQ(run.s.probe_limit, no_probe_limit);
    EXPECT_EQ(run.s.wait_us, 1000000u);
    EXPECT_EQ(run.s.target_ip, 0xffffffffu);
}

TEST(OptionParser, SourceAddressOptionsLastOneWins)
{
    EXPECT_EQ(command_line_run({"-S", "10.1.2.3", "-0"}, true).s.source_ip, 0u);
    EXPECT_EQ(command_line_run({"-0", "-b"}, true).s.source_ip, 0xffffffffu);
    command_line_run zero({"-0"}, true);
    EXPECT_TRUE(zero.s.source_ip_given);
}

TEST(OptionParser, ResolvingOptionsOpenTheContextOnTheInterfaceNamedSoFar)
{
    command_line_run before({"-S", "10.1.2.3", "-i", "eth9"}, true);
    EXPECT_EQ(before.link.opened, std::vector<std::string>{"<null>"});
    command_line_run after({"-i", "eth9", "-T", "10.1.2.3"}, true);
    EXPECT_EQ(after.link.opened, std::vector<std::string>{"eth9"});
}

TEST(OptionParser, WaitInSecondsTruncatesToMicroseconds)
{
    const std::pair<const char *, uint32_t> cases[] = {
        {"0.5", 500000}, {"1e-7", 0}, {"2", 2000000}, {"0.0000019", 1},
    };
    for (const auto &[text, us] : cases) {
        command_line_run run({"-W", text}, true);
        EXPECT_EQ(run.s.wait_us, us) << text;
    }
}

TEST(OptionParser, NumbersThatDoNotScanOrDoNotFitAreRefusedNamingTheOption)
{
    const refusal cases[] = {
        {{"-c", "abc"}, "linkprobe: -c abc: not a whole number from 0 to 4294967295\n"},
        {{"-c", "-1"}, "linkprobe: -c -1: not a whole number from 0 to 4294967295\n"},
        {{"-c", "3x"}, "linkprobe: -c 3x: not a whole number from 0 to 4294967295\n"},
        {{"-C", "4294967296"},
         "linkprobe: -C 4294967296: not a whole number from 0 to 4294967295\n"},
        {{"-w", "-1"}, "linkprobe: -w -1: not a whole number from 0 to 4294967295\n"},
        {{"-w", "0.5"}, "linkprobe: -w 0.5: not a whole number from 0 to 4294967295\n"},
        {{"-W", "junk"}, "linkprobe: -W junk: not a number of seconds from 0 to 4294.967295\n"},
        {{"-W", "-1"}, "linkprobe: -W -1: not a number of seconds from 0 to 4294.967295\n"},
        {{"-W", "1e300"}, "linkprobe: -W 1e300: not a number of seconds from 0 to 4294.967295\n"},
        {{"-W", "nan"}, "linkprobe: -W nan: not a number of seconds from 0 to 4294.967295\n"},
    };
    for (const auto &c : cases) {
        command_line_run run(c.a, true);
        EXPECT_EQ(run.result, step_result::exit_failure) << ::testing::PrintToString(c.a);
        EXPECT_EQ(run.err.text(), c.message);
        EXPECT_EQ(run.out.text(), "");
    }
    // The limits themselves are taken.
    command_line_run edges({"-c", "0", "-C", "4294967295", "-w", "0"}, true);
    ASSERT_EQ(edges.result, step_result::proceed) << edges.err.text();
    EXPECT_EQ(edges.s.probe_limit, 0u);
    EXPECT_EQ(edges.s.reply_limit, 4294967295u);
    EXPECT_EQ(edges.s.wait_us, 0u);
}

TEST(OptionParser, HelpAnywhereWinsBeforeAnyCheck)
{
    for (const args &a : {args{"--help"}, args{"-i", "em0:1", "10.0.0.1", "--help"},
                          args{"-x", "--help"}}) {
        command_line_run run(a, true);
        EXPECT_EQ(run.result, step_result::exit_success);
        std::string out = run.out.text();
        EXPECT_EQ(out.rfind("usage: linkprobe [ -0aAbdDeFpPqrRuUv ]", 0), 0u);
        EXPECT_NE(out.find("\nOptions:\n"), std::string::npos);
        EXPECT_EQ(out.find("For complete usage info"), std::string::npos);
        EXPECT_EQ(run.err.text(), "");
    }
    // "--help" as the argument of an option still counts.
    EXPECT_EQ(command_line_run({"-i", "--help"}, true).result, step_result::exit_success);
}

TEST(OptionParser, LongHelpListsTheOptionsInOrderWithinTheLayout)
{
    command_line_run run({"--help"}, true);
    std::istringstream lines(run.out.text().substr(run.out.text().find("\nOptions:\n") + 10));
    std::string line, order, long_options;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 77u) << line;
        if (line.rfind("    --", 0) == 0) {
            // The long options every program of the kit has close the list.
            long_options += line.substr(6, line.find(' ', 6) - 6) + " ";
        } else if (line.rfind("    -", 0) == 0) {
            EXPECT_EQ(long_options, "") << "short option after the long ones: " << line;
            order += line.substr(5, 1);
            // The description starts at column 12, or the option with its
            // argument name stands alone on its line.
            bool described = line.size() > 11 && line[10] == ' ' && line[11] != ' ';
            EXPECT_TRUE(described || line.find(' ', 7) == std::string::npos) << line;
        } else {
            EXPECT_EQ(line.rfind("           ", 0), 0u) << line;
        }
    }
    EXPECT_EQ(order, "0aAbBcCdDeFhimqrRsStTpPuUvwW");
    EXPECT_EQ(long_options, "help version ");
}

TEST(OptionParser, VersionAndUnknownLongOptions)
{
    command_line_run version({"-i", "em0:1", "--version"}, true);
    EXPECT_EQ(version.result, step_result::exit_success);
    EXPECT_EQ(version.out.text().rfind("linkprobe (netkit) ", 0), 0u) << version.out.text();
    EXPECT_EQ(version.err.text(), "");

    command_line_run unknown({"--count", "3", "10.0.0.1"}, true);
    EXPECT_EQ(unknown.result, step_result::exit_failure);
    EXPECT_EQ(unknown.out.text(), "");
    EXPECT_EQ(unknown.err.text().rfind("linkprobe: unknown option '--count'\nusage: linkprobe", 0), 0u)
        << unknown.err.text();
}

TEST(OptionParser, ShortUsageForDashHAndForABadOption)
{
    const char usage[] =
        "usage: linkprobe [ -0aAbdDeFpPqrRuUv ] [ -w <us> ] [ -W <sec> ] [ -S <host/ip> ]\n"
        "              [ -T <host/ip ] [ -s <MAC> ] [ -t <MAC> ] [ -c <count> ]\n"
        "              [ -C <count> ] [ -i <interface> ] [ -m <type> ] <host/ip/MAC | -B>\n"
        "For complete usage info, use --help or check the manpage.\n";
    command_line_run help({"-h"}, true);
    EXPECT_EQ(help.result, step_result::exit_success);
    EXPECT_EQ(help.out.text(), usage);
    command_line_run bad({"-x"}, true);
    EXPECT_EQ(bad.result, step_result::exit_failure);
    EXPECT_EQ(bad.out.text(), usage);
}

} // namespace
