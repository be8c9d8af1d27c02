#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "arp/guard/bad_pairs.h"
#include "arp/guard/guard_log.h"
#include "arp/guard/guard_signals.h"
#include "arp/guard/guard_test_support.h"
#include "arp/guard/pair_table.h"

namespace {

TEST(LogMessage, FileLineAndEchoByDebugLevel)
{
    struct {
        int debug;
        bool echo;
        const char *err;
    } cases[] = {
        {0, false, ""},
        {1, false, "Starting ./arpwarden\n"},
        {2, false, "Jan  1 00:16:40 Starting ./arpwarden\n"},
        {0, true, "Jan  1 00:16:40 arpwarden: Starting ./arpwarden\n"},
        {2, true, "Jan  1 00:16:40 arpwarden: Starting ./arpwarden\n"},
    };
    for (const auto &c : cases) {
        test_guard t;
        test_guard::clock = 1000;
        t.g.opt.debug = c.debug;
        log_message(t.g, LOG_NOTICE, "Starting", "./arpwarden", c.echo);
        EXPECT_EQ(t.err_text(), c.err) << c.debug;
        std::fflush(t.g.log.get());
        EXPECT_EQ(t.log_lines(), std::vector<std::string>{"notice Starting ./arpwarden"});
    }
    // While starting, every error also reaches standard error; nothing else.
    test_guard t;
    t.g.echo_errors = true;
    log_message(t.g, LOG_WARNING, "Removing stale pid: 7", "");
    log_message(t.g, LOG_ERROR, "Already running, pid: 8", "");
    EXPECT_EQ(t.err_text(), "Jan  1 00:16:40 arpwarden: Already running, pid: 8 \n");
    EXPECT_EQ(t.log_lines(), (std::vector<std::string>{"warning Removing stale pid: 7 ",
                                                       "error Already running, pid: 8 "}));
    EXPECT_STREQ(level_name(9), "unknown");
    EXPECT_STREQ(time_text(86400 * 45 + 3600 * 13 + 7).s, "Feb 15 13:00:07");
}

class Deferred : public testing::Test {
  protected:
    test_guard t;
    void SetUp() override
    {
        t.g.opt.history_slots = 2;
        add_own_pair(t.g);
        add_pair(t.g, "00:11:22:33:44:55", "10.0.0.5");
        init_bad_pairs(t.g);
        uint8_t mac[6] = {0, 0x99, 0, 0, 0, 1};
        test_guard::clock = 4242;
        record_bad_pair(t.g, mac, htonl(0x0a000032));
        t.g.counters.who_has_total = 7;
        t.g.counters.bad_target_ip = 3;
    }
};

TEST_F(Deferred, Usr1DumpsTablesAndStatisticsOnce)
{
    t.g.opt.duplex = 1;
    t.g.pending_signal = SIGUSR1;
    ASSERT_EQ(run_deferred_signal_work(t.g), GUARD_OK);
    EXPECT_EQ(t.g.pending_signal, 0);
    EXPECT_EQ(t.log_lines(), (std::vector<std::string>{
                                 "info Current MAC-IP table (2 pairs) ",
                                 "info dump: 02:00:00:00:00:01 10.0.0.1 0.0.0.0",
                                 "info dump: 00:11:22:33:44:55 10.0.0.5 0.0.0.0",
                                 "info Bad MAC-IP buffer (2 pairs) ",
                                 "info dump: 001 00:99:00:00:00:01 10.0.0.50        1 4242",
                                 "info ARP statistics: ",
                                 "info Total ARP who-has packets 7 ",
                                 "info Good MAC-IP pairs 0 ",
                                 "info Gratuitous MAC-IP/weird 0/0 ",
                                 "info Zero MAC/IP 0/0 ",
                                 "info New MAC-IP pairs 0 ",
                                 "info Bad MAC-IP pairs 0 ",
                                 "info Bad MAC/IP 0/0 ",
                                 "info Bad target IP 3 ",
                                 "info Bad gratuitous MAC-IP 0 ",
                                 "info My/Fake/PreFake MAC 0/0/0 ",
                                 "info Mismatch sender Ether/ARP MAC 0 ",
                                 "info Non-zero target ARP MAC 0 ",
                                 "info Non-bcast target Ether MAC 0 ",
                                 "warning pcap_stat() failed",
                             }));
    t.clear_output();
    ASSERT_EQ(run_deferred_signal_work(t.g), GUARD_OK);
    EXPECT_TRUE(t.log_lines().empty());
}

TEST_F(Deferred, Usr2ListsOffendersAsPairLines)
{
    t.g.pending_signal = SIGUSR2;
    ASSERT_EQ(run_deferred_signal_work(t.g), GUARD_OK);
    EXPECT_EQ(t.log_lines(), std::vector<std::string>{"info 00:99:00:00:00:01       10.0.0.50       "});
}

TEST_F(Deferred, HupRescansAndReopensTheLogOnlyAsRoot)
{
    std::string dir = testing::TempDir();
    t.g.opt.ethers_file = dir + "arpwarden_hup_ethers_" + std::to_string(getpid());
    t.g.opt.log_file = dir + "arpwarden_hup_log_" + std::to_string(getpid());
    std::ofstream(t.g.opt.ethers_file) << "00:11:22:33:44:66 10.0.0.6\n";
    t.g.pending_signal = SIGHUP;
    ASSERT_EQ(run_deferred_signal_work(t.g), GUARD_OK);
    EXPECT_EQ(t.g.table.entries.size(), 2u);
    EXPECT_EQ(t.g.table.entries[1].mac[5], 0x66);
    // As root the reopen closes the memory stream, whose lines stay readable.
    EXPECT_EQ(t.log_lines(), std::vector<std::string>{"notice MAC-IP file rescanned: " + t.g.opt.ethers_file});
    std::fflush(t.g.log.get());
    std::stringstream reopened;
    reopened << std::ifstream(t.g.opt.log_file).rdbuf();
    if (getuid() == 0)
        EXPECT_EQ(reopened.str().substr(16), "notice Log file reopened: " + t.g.opt.log_file + "\n");
    else
        EXPECT_EQ(reopened.str(), "");
    std::remove(t.g.opt.ethers_file.c_str());
    std::remove(t.g.opt.log_file.c_str());
}

}  // namespace
