#include "arp/probe/target_setup.h"

#include <gtest/gtest.h>

#include <array>

#include "arp/probe/command_line_fixture.h"

namespace {

using args = std::vector<std::string>;

struct target_case {
    args a;
    probe_mode_t mode;
    const char *target_ip;   // dotted quad, or null when not looked at
    const char *text;
};

TEST(TargetSetup, ProbeModeTargetAndTargetText)
{
    const target_case cases[] = {
        {{"10.0.0.2"}, probe_mode_t::ip_probe, "10.0.0.2", "10.0.0.2"},
        {{"gw"}, probe_mode_t::ip_probe, "10.0.0.9", "10.0.0.9"},        // names show as numbers
        {{"-B"}, probe_mode_t::ip_probe, "255.255.255.255", "255.255.255.255"},
        {{"-B", "10.0.0.1", "10.0.0.2"}, probe_mode_t::ip_probe, "255.255.255.255",
         "255.255.255.255"},                                              // surplus ignored
        {{"-B", "10.0.0.1"}, probe_mode_t::ip_probe, "255.255.255.255", "255.255.255.255"},
        {{"-d"}, probe_mode_t::ip_probe, "10.9.8.7", "10.9.8.7"},        // the interface's own
        {{"-t", "0:1:2:3:4:5", "-B"}, probe_mode_t::ip_probe, "255.255.255.255", "255.255.255.255"},
        {{"-t", "0:1:2:3:4:5", "10.0.0.3", "10.0.0.4"}, probe_mode_t::ip_probe, "10.0.0.3",
         "10.0.0.3"},
        {{"0011.2233.4455"}, probe_mode_t::mac_probe, "255.255.255.255", "0011.2233.4455"},
        {{"00-11-22-33-44-55"}, probe_mode_t::mac_probe, nullptr, "00-11-22-33-44-55"},
        {{"-T", "10.0.0.5", "0:11:22:33:44:55"}, probe_mode_t::mac_probe, "10.0.0.5",
         "0:11:22:33:44:55"},
    };
    for (const auto &c : cases) {
        command_line_run run(c.a);
        ASSERT_EQ(run.result, step_result::proceed)
            << ::testing::PrintToString(c.a) << run.err.text() << run.out.text();
        EXPECT_EQ(run.s.probe_mode, c.mode) << ::testing::PrintToString(c.a);
        if (c.target_ip) {
            EXPECT_EQ(run.s.target_ip, ip(c.target_ip)) << ::testing::PrintToString(c.a);
        }
        EXPECT_EQ(run.s.target_text, c.text);
    }
}

TEST(TargetSetup, MacTargetIsParsed)
{
    command_line_run run({"0011.2233.4455"});
    ASSERT_EQ(run.result, step_result::proceed);
    EXPECT_EQ(std::to_array(run.s.target_mac),
              (std::array<uint8_t, 6>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
}

TEST(TargetSetup, RefusalsWithTheirMessage)
{
    const std::pair<args, const char *> cases[] = {
        {{"host:1"}, "linkprobe: Illegal mac addr host:1\n"},
        {{"-t", "0:1:2:3:4:5", "00:11:22:33:44:55"},
         "linkprobe: Options given only apply to IP ping, but MAC address given as argument\n"},
        {{"-T", "10.0.0.1", "gw"},
         "linkprobe: Options given only apply to MAC ping, but no MAC address given as argument\n"},
        {{"no.such.host"}, "linkprobe: Can't resolve no.such.host\n"},
        {{"255.255.255.255"}, "linkprobe: Can't resolve 255.255.255.255\n"},
    };
    for (const auto &[a, message] : cases) {
        command_line_run run(a);
        EXPECT_TRUE(run.reached_target) << ::testing::PrintToString(a);
        EXPECT_EQ(run.result, step_result::exit_failure) << ::testing::PrintToString(a);
        EXPECT_EQ(run.err.text(), message);
    }
}

TEST(TargetSetup, MissingOrSurplusTargetsPrintTheUsage)
{
    for (const args &a : {args{}, args{"-v"}, args{"10.0.0.1", "10.0.0.2"}, args{"-T", "10.0.0.1"},
                          args{"-T", "10.0.0.1", "0:1:2:3:4:5", "0:1:2:3:4:6"},
                          args{"-t", "0:1:2:3:4:5"}}) {
        command_line_run run(a);
        EXPECT_EQ(run.result, step_result::exit_failure) << ::testing::PrintToString(a);
        EXPECT_EQ(run.out.text().rfind("usage: linkprobe", 0), 0u) << ::testing::PrintToString(a);
    }
}

TEST(TargetSetup, DuplicateCheckSendsThreeProbesUnlessCounted)
{
    EXPECT_EQ(command_line_run({"-d", "10.0.0.1"}).s.probe_limit, 3u);
    EXPECT_EQ(command_line_run({"-d", "-c", "7"}).s.probe_limit, 7u);
    EXPECT_EQ(command_line_run({"10.0.0.1"}).s.probe_limit, no_probe_limit);
    command_line_run verbose({"-v", "-d", "-i", "eth1"});
    EXPECT_EQ(verbose.out.text(), "defaulting to checking dup for 10.9.8.7\n");
    EXPECT_EQ(verbose.link.opened, (std::vector<std::string>{"eth1", "eth1"}));
}

} // namespace
