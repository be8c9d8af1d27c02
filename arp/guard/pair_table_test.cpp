#include "arp/guard/pair_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "arp/guard/guard_test_support.h"
#include "arp/guard/guard_text.h"
#include "arp/guard/pair_check.h"

namespace {

std::string entry_text(const pair_entry &e)
{
    return std::string(mac_text(e.mac).s) + " " + ip_text(e.ip).s + " " + ip_text(e.mask).s;
}

std::vector<std::string> table_text(const guard_state &g)
{
    std::vector<std::string> out;
    for (const auto &e : g.table.entries)
        out.push_back(entry_text(e));
    return out;
}

struct line_case {
    const char *line;
    const char *entry;    // stored entry, or nullptr when refused
    const char *message;  // log line (level, texts) or nullptr for none
};

const line_case line_cases[] = {
    {"00:11:22:33:44:55 10.0.0.5\n", "00:11:22:33:44:55 10.0.0.5 0.0.0.0", nullptr},
    {"10.0.0.5 00:11:22:33:44:55\n", "00:11:22:33:44:55 10.0.0.5 0.0.0.0", nullptr},
    {"  \t0:11:22:33:44:55\t\t10.0.0.5   trailing words\r\n", "00:11:22:33:44:55 10.0.0.5 0.0.0.0", nullptr},
    {"00:11:22:33:44:55 10.0.0.77/24\n", "00:11:22:33:44:55 10.0.0.0 255.255.255.0", nullptr},
    {"00:11:22:33:44:55 10.9.8.7/32\n", "00:11:22:33:44:55 10.9.8.7 255.255.255.255", nullptr},
    {"00:11:22:33:44:55 10.200.0.1/9\n", "00:11:22:33:44:55 10.128.0.0 255.128.0.0", nullptr},
    {"00:00:00:00:00:00 10.0.0.9\n", "00:00:00:00:00:00 10.0.0.9 0.0.0.0", nullptr},
    {"00:11:22:33:44:55 0.0.0.0\n", "00:11:22:33:44:55 0.0.0.0 0.0.0.0", nullptr},
    {"00:11:22:33:44:55 gateway.lab\n", "00:11:22:33:44:55 10.0.0.254 0.0.0.0", nullptr},
    {"gateway.lab 00:11:22:33:44:55\n", "00:11:22:33:44:55 10.0.0.254 0.0.0.0", nullptr},
    {"00:11:22:33:44:55 10.0.0.5# a comment\n", "00:11:22:33:44:55 10.0.0.5 0.0.0.0", nullptr},
    {"# 00:11:22:33:44:55 10.0.0.5\n", nullptr, nullptr},
    {"  +yp-entries\n", nullptr, nullptr},
    {"   \t\n", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"00:11:22:33:44:55\n", nullptr, "notice Incorrect MAC-IP pair: 00:11:22:33:44:55"},
    {"00:11:22:33:44:55 # 10.0.0.5\n", nullptr, "notice Incorrect MAC-IP pair: 00:11:22:33:44:55 "},
    {"0011.2233.4455 10.0.0.5\n", nullptr, "notice Wrong MAC address 0011.2233.4455"},
    {"00-11-22-33-44-55 10.0.0.5\n", nullptr, "notice Wrong MAC address 10.0.0.5"},
    {"00:11:22:33:44:55 somehost\n", nullptr, "notice Wrong IP address somehost"},
    {"00:11:22:33:44:55 10.0.0.0/0\n", nullptr, "notice Wrong mask 0"},
    {"00:11:22:33:44:55 10.0.0.0/33\n", nullptr, "notice Wrong mask 33"},
    {"00:11:22:33:44:55 10.0.0.0/-1\n", nullptr, "notice Wrong mask -1"},
    {"00:11:22:33:44:55 10.0.0.0/abc\n", nullptr, "notice Wrong mask abc"},
    {"00:11:22:33:44:55 10.0.0.0/24x\n", nullptr, "notice Wrong mask 24x"},
    {"00:11:22:33:44:55 10.0.0.0/\n", nullptr, "notice Wrong mask "},
    {"00:11:22:33:44:5g 10.0.0.5\n", nullptr, "warning Invalid MAC: 00:11:22:33:44:5g"},
    {"00:11:22:33:44 10.0.0.5\n", nullptr, "warning Invalid MAC: 00:11:22:33:44"},
    {"00:11:22:33:44:55 no.such.host.invalid\n", nullptr, "warning Host unknown: no.such.host.invalid"},
    {"00:11:22:33:44:55 10.0.0.256\n", nullptr, "warning Host unknown: 10.0.0.256"},
};

void PrintTo(const line_case &c, std::ostream *os)
{
    *os << testing::PrintToString(std::string(c.line));
}

class PairLine : public testing::TestWithParam<line_case> {};

TEST_P(PairLine, StoresEntryOrLogsWhy)
{
    const line_case &c = GetParam();
    test_guard t;
    t.g.opt.verbose = 1;
    int result = parse_ethers_line(t.g, c.line);
    EXPECT_EQ(result, c.entry != nullptr ? PAIR_ADDED : c.message != nullptr ? PAIR_REFUSED : PAIR_SKIPPED);
    if (c.entry != nullptr)
        EXPECT_EQ(table_text(t.g), std::vector<std::string>{c.entry});
    else
        EXPECT_TRUE(t.g.table.entries.empty());
    auto lines = t.log_lines();
    if (c.message != nullptr)
        EXPECT_EQ(lines, std::vector<std::string>{c.message});
    else
        EXPECT_TRUE(lines.empty()) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Lines, PairLine, testing::ValuesIn(line_cases),
                         [](const testing::TestParamInfo<line_case> &i) { return "line" + std::to_string(i.index); });

TEST(PairLine, OnlyTheMaskMessageIsLoggedWithoutVerbose)
{
    test_guard t;
    for (const auto &c : line_cases)
        parse_ethers_line(t.g, c.line);
    for (const auto &line : t.log_lines())
        EXPECT_EQ(line.rfind("notice Wrong mask ", 0), 0u) << line;
    EXPECT_EQ(t.log_lines().size(), 6u);
}

TEST(PairLine, LongFieldsAreCutToSixtyThreeCharacters)
{
    test_guard t;
    t.g.opt.verbose = 1;
    std::string mac(70, 'a');
    mac.replace(0, 3, "00:");
    parse_ethers_line(t.g, (mac + " 10.0.0.5\n").c_str());
    EXPECT_EQ(t.log_lines(), std::vector<std::string>{"warning Invalid MAC: " + mac.substr(0, 63)});
}

TEST(PairLine, TracesAtDebugLevels)
{
    test_guard t;
    t.g.opt.debug = 3;
    parse_ethers_line(t.g, "00:11:22:33:44:55 10.0.0.9/24\n");
    EXPECT_EQ(t.err_text(), "ETHERS: 00:11:22:33:44:55 10.0.0.9/24\n"
                            "NETWORK MASK: 10.0.0.9 24\n"
                            "PAIR ADD: 00:11:22:33:44:55 10.0.0.0 24\n");
}

class PairFile : public testing::Test {
  protected:
    std::string path = testing::TempDir() + "arpwarden_ethers_" + std::to_string(getpid());
    void write(const std::string &text)
    {
        std::ofstream(path) << text;
    }
    void TearDown() override
    {
        std::remove(path.c_str());
    }
};

TEST_F(PairFile, OwnPairFirstThenFileOrder)
{
    test_guard t;
    t.g.opt.ethers_file = path;
    write("00:11:22:33:44:66 10.0.0.6\n10.0.0.5 00:11:22:33:44:55\n");
    ASSERT_EQ(rescan_ethers(t.g), GUARD_OK);
    EXPECT_EQ(table_text(t.g), (std::vector<std::string>{
                                   "02:00:00:00:00:01 10.0.0.1 0.0.0.0",
                                   "00:11:22:33:44:66 10.0.0.6 0.0.0.0",
                                   "00:11:22:33:44:55 10.0.0.5 0.0.0.0",
                               }));
    EXPECT_EQ(t.log_lines(), std::vector<std::string>{"notice MAC-IP file rescanned: " + path});
}

TEST_F(PairFile, WithoutOwnPairTheFirstFileEntryIsEntryZero)
{
    test_guard t;
    t.g.opt.ethers_file = path;
    t.g.opt.no_first = 1;
    write("00:11:22:33:44:66 10.0.0.6\n");
    ASSERT_EQ(rescan_ethers(t.g), GUARD_OK);
    EXPECT_EQ(table_text(t.g), std::vector<std::string>{"00:11:22:33:44:66 10.0.0.6 0.0.0.0"});
}

TEST_F(PairFile, UnreadableAtStartIsFatal)
{
    struct {
        std::string path;
        const char *line;
    } cases[] = {
        {path + ".missing", "error fopen(%s): No such file or directory"},
        {testing::TempDir(), "error read(%s): Is a directory"},
    };
    for (const auto &c : cases) {
        test_guard t;
        t.g.opt.ethers_file = c.path;
        ASSERT_EQ(add_own_pair(t.g), GUARD_OK);
        EXPECT_EQ(read_ethers_file(t.g), GUARD_EXIT) << c.path;
        EXPECT_EQ(t.log_lines(), std::vector<std::string>{strfmt(c.line, c.path.c_str())});
    }
}

// A re-read that fails must not leave the own pair alone in the table: the
// guard would then answer every listed host with forged replies.
TEST_F(PairFile, FailedRereadKeepsTheTable)
{
    test_guard t;
    t.g.opt.ethers_file = path;
    write("00:11:22:33:44:66 10.0.0.6\n00:11:22:33:44:55 10.0.0.5\n");
    ASSERT_EQ(rescan_ethers(t.g), GUARD_OK);
    const auto loaded = table_text(t.g);
    ASSERT_EQ(loaded.size(), 3u);

    for (const std::string &gone : {path + ".missing", testing::TempDir()}) {
        t.clear_output();
        t.g.opt.ethers_file = gone;
        ASSERT_EQ(rescan_ethers(t.g), GUARD_OK);
        EXPECT_EQ(table_text(t.g), loaded) << gone;
        auto lines = t.log_lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("warning ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("(" + gone + "):"), std::string::npos) << lines[0];
    }
}

TEST_F(PairFile, RefusedLinesNameTheFileAndLine)
{
    test_guard t;
    t.g.opt.ethers_file = path;
    t.g.opt.no_first = 1;
    write("# header\n00:11:22:33:44:55 10.0.0.5\n00:11:22:33:44:55 10.0.0.0/33\n\njunk\n"
          "00:11:22:33:44:5g 10.0.0.7\n");
    // Without -v only the mask is logged, as always; -v logs the others too.
    ASSERT_EQ(read_ethers_file(t.g), GUARD_OK);
    EXPECT_EQ(t.log_lines(), std::vector<std::string>{"notice Wrong mask 33 (" + path + ":3)"});
    EXPECT_EQ(t.g.reading.entries, 4);
    EXPECT_EQ(t.g.reading.refused, 3);

    t.clear_output();
    t.g.opt.verbose = 1;
    ASSERT_EQ(rescan_ethers(t.g), GUARD_OK);
    EXPECT_EQ(t.log_lines(), (std::vector<std::string>{
                                 "notice Wrong mask 33 (" + path + ":3)",
                                 "notice Incorrect MAC-IP pair: junk (" + path + ":5)",
                                 "warning Invalid MAC: 00:11:22:33:44:5g (" + path + ":6)",
                                 "notice MAC-IP file rescanned: " + path,
                             }));
    EXPECT_EQ(table_text(t.g), std::vector<std::string>{"00:11:22:33:44:55 10.0.0.5 0.0.0.0"});
}

TEST_F(PairFile, OwnPairUnavailableIsFatal)
{
    test_guard t;
    t.g.io.own_pair = [](guard_state &, uint8_t *, uint32_t *, std::string &err) {
        err = "ioctl(): Cannot assign requested address";
        return -1;
    };
    EXPECT_EQ(add_own_pair(t.g), GUARD_EXIT);
    EXPECT_EQ(t.log_lines(), std::vector<std::string>{"error ioctl(): Cannot assign requested address "});
}

TEST_F(PairFile, TailOfAnOverlongLineIsNotAPair)
{
    test_guard t;
    t.g.opt.ethers_file = path;
    t.g.opt.no_first = 1;
    std::string comment = "# retired: " + std::string(130, '-') + " 00:66:66:66:66:66 10.0.0.66\n";
    write(comment + "00:11:22:33:44:55 10.0.0.5" + std::string(120, ' ') + "00:77:77:77:77:77 10.0.0.77\n" +
          "00:11:22:33:44:66 10.0.0.6\n");
    ASSERT_EQ(read_ethers_file(t.g), GUARD_OK);
    EXPECT_EQ(table_text(t.g), (std::vector<std::string>{
                                   "00:11:22:33:44:55 10.0.0.5 0.0.0.0",
                                   "00:11:22:33:44:66 10.0.0.6 0.0.0.0",
                               }));
}

TEST_F(PairFile, ChangeCheckRescansOncePerPeriodAfterTheFileMoves)
{
    test_guard t;
    t.g.opt.ethers_file = path;
    t.g.opt.update_secs = 60;
    write("00:11:22:33:44:55 10.0.0.5\n");
    test_guard::clock = 5000;

    ASSERT_EQ(check_ethers_change(t.g), GUARD_OK);  // first check: remembers the time
    EXPECT_TRUE(t.log_lines().empty());
    EXPECT_EQ(t.g.next_ethers_check, 5060);

    write("00:11:22:33:44:55 10.0.0.5\n00:11:22:33:44:66 10.0.0.6\n");
    struct timespec times[2] = {{0, UTIME_OMIT}, {t.g.ethers_mtime + 10, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    test_guard::clock = 5059;  // too early
    check_ethers_change(t.g);
    EXPECT_TRUE(t.log_lines().empty());

    test_guard::clock = 5060;
    check_ethers_change(t.g);
    EXPECT_EQ(t.log_lines(), std::vector<std::string>{"notice MAC-IP file rescanned: " + path});
    EXPECT_EQ(t.g.table.entries.size(), 3u);

    test_guard::clock = 5200;  // unchanged since: no rescan
    check_ethers_change(t.g);
    EXPECT_EQ(t.log_lines().size(), 1u);
}

// The check prints every refused line, whatever -v says, with the location
// first, and counts the lines that hold a pair.
TEST_F(PairFile, CheckReportsEveryRefusedLine)
{
    struct {
        const char *text;
        int status;
        const char *report;  // %1$s: the path
    } cases[] = {
        {"# only good lines\n00:11:22:33:44:55 10.0.0.5\n+nis\n10.0.0.0/24 00:11:22:33:44:66\n", 0,
         "%1$s: 2 entries read, 0 refused\n"},
        {"", 0, "%1$s: 0 entries read, 0 refused\n"},
        {"00:11:22:33:44:5g 10.0.0.5\n"           // bad hardware address
         "00:11:22:33:44:55 10.1.2.300\n"          // address part above 255
         "00:11:22:33:44:55 10.0.0.0/abc\n"        // mask that does not scan
         "junk\n"                                  // one field
         "junk words\n"                            // two fields, neither a pair
         "00:11:22:33:44:55 somehost\n"            // no address
         "00:11:22:33:44:66\t10.0.0.6 # ok\n",
         1,
         "%1$s:1: Invalid MAC: 00:11:22:33:44:5g\n"
         "%1$s:2: Host unknown: 10.1.2.300\n"
         "%1$s:3: Wrong mask abc\n"
         "%1$s:4: Incorrect MAC-IP pair: junk\n"
         "%1$s:5: Wrong MAC address words\n"
         "%1$s:6: Wrong IP address somehost\n"
         "%1$s: 7 entries read, 6 refused\n"},
    };
    for (const auto &c : cases) {
        test_guard t;
        t.g.opt.ethers_file = path;
        write(c.text);
        memory_stream out;
        int status = check_pair_file(t.g, out.f);
        std::string report = out.text();
        EXPECT_EQ(status, c.status) << c.text;
        char expected[1024];
        std::snprintf(expected, sizeof expected, c.report, path.c_str());
        EXPECT_EQ(report, expected);
        EXPECT_TRUE(t.log_lines().empty());
    }

    test_guard t;
    t.g.opt.ethers_file = path + ".missing";
    memory_stream out;
    EXPECT_EQ(check_pair_file(t.g, out.f), 1);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(t.err_text().substr(16), "arpwarden: fopen(" + path + ".missing): No such file or directory\n");
}

TEST(PairDump, ListsEveryEntry)
{
    test_guard t;
    add_own_pair(t.g);
    add_pair(t.g, "00:11:22:33:44:55", "10.0.3.4/16");
    dump_pair_table(t.g);
    EXPECT_EQ(t.log_lines(), (std::vector<std::string>{
                                 "info Current MAC-IP table (2 pairs) ",
                                 "info dump: 02:00:00:00:00:01 10.0.0.1 0.0.0.0",
                                 "info dump: 00:11:22:33:44:55 10.0.0.0 255.255.0.0",
                             }));
}

}  // namespace
