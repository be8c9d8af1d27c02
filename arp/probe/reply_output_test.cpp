#include "arp/probe/reply_output.h"

#include <gtest/gtest.h>

#include "arp/probe/command_line_fixture.h"

namespace {

TEST(TimeText, PicksTheUnitThatKeepsTheNumberAtMostAThousand)
{
    const std::pair<double, const char *> cases[] = {
        {0, "0.000 nsec"},
        {999, "999.000 nsec"},
        {1000, "1000.000 nsec"},
        {1001, "1.001 usec"},
        {53121, "53.121 usec"},
        {1000000, "1000.000 usec"},
        {2500000, "2.500 msec"},
        {3e9, "3.000 sec"},
        {4e12, "4000.000 sec"},
        {5e15, "5.000 * 10^6 sec"},
        {-5, "-5.000 nsec"},
    };
    for (const auto &[t, text] : cases) {
        char buf[time_text_size];
        EXPECT_STREQ(format_time_text(t, buf, sizeof buf), text) << t;
    }
}

struct styled_run {
    probe_settings s;
    probe_run r;
    captured_stream out;
    styled_run(output_style_t style, probe_mode_t mode = probe_mode_t::ip_probe)
    {
        s.output_style = style;
        s.probe_mode = mode;
        s.target_text = "10.0.0.2";
    }
};

TEST(ReplyOutput, EachStyleInBothModes)
{
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x0b};
    const reply_view v{60, mac, ip("10.0.0.2"), 9, 1500};
    struct style_case {
        output_style_t style;
        probe_mode_t mode;
        const char *text;
    };
    const style_case cases[] = {
        {output_style_t::quiet, probe_mode_t::ip_probe, ""},
        {output_style_t::raw, probe_mode_t::ip_probe, "02:00:00:00:00:0b\n"},
        {output_style_t::raw, probe_mode_t::mac_probe, "10.0.0.2\n"},
        {output_style_t::raw_other, probe_mode_t::ip_probe, "10.0.0.2\n"},
        {output_style_t::raw_other, probe_mode_t::mac_probe, "02:00:00:00:00:0b\n"},
        {output_style_t::raw_both, probe_mode_t::ip_probe, "02:00:00:00:00:0b 10.0.0.2\n"},
        {output_style_t::raw_both, probe_mode_t::mac_probe, "02:00:00:00:00:0b 10.0.0.2\n"},
        {output_style_t::dots, probe_mode_t::mac_probe, "!"},
        {output_style_t::normal, probe_mode_t::ip_probe,
         "60 bytes from 02:00:00:00:00:0b (10.0.0.2): index=0 time=1.500 usec\n"},
        {output_style_t::normal, probe_mode_t::mac_probe,
         "60 bytes from 10.0.0.2 (02:00:00:00:00:0b): icmp_seq=9 time=1.500 usec\n"},
    };
    for (const auto &c : cases) {
        styled_run run(c.style, c.mode);
        print_reply(run.s, run.r, v, run.out.f);
        EXPECT_EQ(run.out.text(), c.text);
    }
}

TEST(ReplyOutput, DotsLineOfThreeProbesWithTheSecondUnanswered)
{
    const uint8_t mac[6] = {};
    styled_run run(output_style_t::dots);
    run.r.sent_count = 3;
    run.r.received_count = 2;
    print_reply(run.s, run.r, reply_view{42, mac, 0, 0, 1}, run.out.f);
    print_silence(run.s, run.out.f);
    print_reply(run.s, run.r, reply_view{42, mac, 0, 0, 1}, run.out.f);
    print_statistics(run.s, run.r, run.out.f);
    EXPECT_EQ(run.out.text(), "!.!\t 33% packet loss (0 extra)\n");
}

TEST(ReplyOutput, SilenceNoticeAndBell)
{
    styled_run normal(output_style_t::normal);
    normal.s.beep_on_silence = true;
    print_silence(normal.s, normal.out.f);
    EXPECT_EQ(normal.out.text(), "\aTimeout\n");
    styled_run quiet(output_style_t::quiet);
    print_silence(quiet.s, quiet.out.f);
    EXPECT_EQ(quiet.out.text(), "");
}

struct statistics_case {
    const char *what;
    uint32_t sent, received;
    std::vector<double> samples;
    const char *text;
};

TEST(Statistics, NormalStyle)
{
    const statistics_case cases[] = {
        {"all answered", 3, 3, {0.001, 0.002, 0.003},
         "\n--- 10.0.0.2 statistics ---\n3 packets transmitted, 3 packets received,   0% "
         "unanswered (0 extra)\nrtt min/avg/max/std-dev = 1.000/2.000/3.000/0.816 ms\n"},
        {"one of four", 4, 1, {0.0005},
         "\n--- 10.0.0.2 statistics ---\n4 packets transmitted, 1 packets received,  75% "
         "unanswered (0 extra)\nrtt min/avg/max/std-dev = 0.500/0.500/0.500/0.000 ms\n"},
        {"no reply", 3, 0, {},
         "\n--- 10.0.0.2 statistics ---\n3 packets transmitted, 0 packets received, 100% "
         "unanswered (0 extra)\n\n"},
        {"more replies than probes", 2, 5, {0.001, 0.001, 0.001, 0.001, 0.001},
         "\n--- 10.0.0.2 statistics ---\n2 packets transmitted, 5 packets received,   0% "
         "unanswered (3 extra)\nrtt min/avg/max/std-dev = 1.000/1.000/1.000/0.000 ms\n"},
        {"nothing sent", 0, 0, {},
         "\n--- 10.0.0.2 statistics ---\n0 packets transmitted, 0 packets received,   0% "
         "unanswered (0 extra)\n\n"},
    };
    for (const auto &c : cases) {
        styled_run run(output_style_t::normal);
        run.r.sent_count = c.sent;
        run.r.received_count = c.received;
        for (double s : c.samples)
            record_sample(run.r, s);
        print_statistics(run.s, run.r, run.out.f);
        EXPECT_EQ(run.out.text(), c.text) << c.what;
    }
}

TEST(Statistics, OtherStylesAndDotsExtra)
{
    for (output_style_t style : {output_style_t::quiet, output_style_t::raw,
                                 output_style_t::raw_other, output_style_t::raw_both}) {
        styled_run run(style);
        run.r.sent_count = 1;
        print_statistics(run.s, run.r, run.out.f);
        EXPECT_EQ(run.out.text(), "");
    }
    styled_run dots(output_style_t::dots);
    dots.r.sent_count = 1;
    dots.r.received_count = 3;
    print_statistics(dots.s, dots.r, dots.out.f);
    EXPECT_EQ(dots.out.text(), "\t  0% packet loss (2 extra)\n");
}

TEST(Statistics, SamplesKeepMinimumMaximumAndSums)
{
    probe_run r;
    for (double s : {0.004, 0.001, 0.009, 0.002})
        record_sample(r, s);
    EXPECT_DOUBLE_EQ(r.rtt_min, 0.001);
    EXPECT_DOUBLE_EQ(r.rtt_max, 0.009);
    EXPECT_DOUBLE_EQ(r.rtt_sum, 0.016);
    EXPECT_DOUBLE_EQ(r.rtt_sum_squares, 0.000102);
    probe_run zero;
    record_sample(zero, 0.0);   // a zero sample is a sample
    EXPECT_EQ(zero.rtt_min, 0.0);
}

TEST(ExitStatus, RepliesOrDuplicates)
{
    probe_settings s;
    probe_run r;
    EXPECT_EQ(exit_status(s, r), 1);
    r.received_count = 1;
    EXPECT_EQ(exit_status(s, r), 0);
    s.find_duplicates = true;
    EXPECT_EQ(exit_status(s, r), 0);
    r.duplicate_seen = true;
    EXPECT_EQ(exit_status(s, r), 1);
    r.received_count = 0;
    r.duplicate_seen = false;
    EXPECT_EQ(exit_status(s, r), 0);   // -d: silence is no duplicate
}

} // namespace
