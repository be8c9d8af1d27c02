// Host and Match blocks, "exec" criteria and Include, with the empty host
// name the signer reads its configuration with.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>

#include "ssh/sign/client_config_internal.h"
#include "ssh/sign/test_support.h"

namespace {

class BlocksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        capture_logs();
        init_client_options(&o);
        dir = temp_dir();
    }
    void TearDown() override
    {
        free_client_options(&o);
        std::filesystem::remove_all(dir);
    }
    // The active state after the line, starting active.
    std::string block(const std::string &text, int *active, int flags = 0)
    {
        *active = 1;
        return run_line(&o, text, active, flags);
    }
    std::string file(const std::string &name, const std::string &text, int mode = 0644)
    {
        return write_file(dir, name, text, mode);
    }
    struct client_options o;
    std::string dir;
};

TEST_F(BlocksTest, HostPatternsAgainstTheEmptyName)
{
    const struct {
        const char *line;
        int active;
    } cases[] = {
        {"Host *", 1},
        {"Host realhost", 0},
        {"Host realhost *", 1},
        {"Host !* *", 0},       // a matching negation ends the line
        {"Host * !*", 0},
        {"Host !realhost", 0},  // a negation alone never activates
        {"Host ?", 0},
        {"Host", 0},
    };
    for (const auto &c : cases) {
        int active;
        EXPECT_EQ(block(c.line, &active), "") << c.line;
        EXPECT_EQ(active, c.active) << c.line;
    }
    int active;
    block("Host !* *", &active);
    EXPECT_TRUE(logged_line("test.conf line 7: Skipping Host block because of negated match for *"));
    // Parse only: nothing becomes active.
    block("Host *", &active, SSHCONF_NEVERMATCH);
    EXPECT_EQ(active, 0);
}

TEST_F(BlocksTest, EnableLineOnlyCountsInAnActiveBlock)
{
    EXPECT_EQ(run_file(&o, file("a", "Host signer.example\nEnableHostSigner yes\nHost *\nPort 2\n")), "");
    EXPECT_EQ(o.enable_hostsigner, -1);
    EXPECT_EQ(o.port, 2);
    free_client_options(&o);
    EXPECT_EQ(run_file(&o, file("b", "Host other\nHost *\nenablehostsigner yes\n")), "");
    EXPECT_EQ(o.enable_hostsigner, 1);
}

TEST_F(BlocksTest, MatchCriteria)
{
    std::string me = test_user()->pw_name;
    const struct {
        std::string line;
        int flags;
        std::string outcome;
        int active;
    } cases[] = {
        {"Match all", 0, "", 1},
        {"Match !all", 0, "", 0},
        {"Match ALL", 0, "", 1},
        {"Match canonical all", 0, "", 0},
        {"Match canonical all", SSHCONF_POSTCANON, "", 1},
        {"Match !canonical", 0, "", 1},
        {"Match host * all", 0, "", 1},
        {"Match localuser " + me, 0, "", 1},
        {"Match !localuser " + me, 0, "", 0},
        {"Match user " + me + ",other", 0, "", 1},
        {"Match user nobody-else", 0, "", 0},
        {"Match host *", 0, "", 1},
        {"Match host realhost", 0, "", 0},
        {"Match originalhost !realhost,*", 0, "", 1},
        {"Match host * localuser nobody-else", 0, "", 0},
        {"Match all", SSHCONF_NEVERMATCH, "", 0},
        {"Match all host x", 0, "FATAL: test.conf line 7: Bad Match condition", -1},
        {"Match host a user b all", 0, "FATAL: test.conf line 7: Bad Match condition", -1},
        {"Match", 0, "FATAL: test.conf line 7: Bad Match condition", -1},
        {"Match host", 0, "FATAL: test.conf line 7: Bad Match condition", -1},
        {"Match address 10.0.0.1", 0, "FATAL: test.conf line 7: Bad Match condition", -1},
    };
    for (const auto &c : cases) {
        int active;
        EXPECT_EQ(block(c.line, &active, c.flags), c.outcome) << c.line;
        if (c.active != -1) {
            EXPECT_EQ(active, c.active) << c.line;
        }
    }
}

TEST_F(BlocksTest, BadMatchLogsTheReasonFirst)
{
    const struct {
        const char *line;
        const char *error;
    } cases[] = {
        {"Match all host x", "test.conf line 7: 'all' cannot be combined with other Match attributes"},
        {"Match host a !user b !all", "test.conf line 7: '!all' cannot be combined with other Match attributes"},
        {"Match", "One or more attributes required for Match"},
        {"Match localuser", "Missing Match criteria for localuser"},
        {"Match Address 10.0.0.1", "Unsupported Match attribute Address"},
    };
    for (const auto &c : cases) {
        clear_logs();
        int active;
        block(c.line, &active);
        EXPECT_TRUE(logged_line(c.error)) << c.line;
    }
}

TEST_F(BlocksTest, MatchHostUsesTheConfiguredHostName)
{
    int active = 1;
    ASSERT_EQ(run_line(&o, "hostname %h.example", &active), "");
    EXPECT_EQ(block("Match host .example", &active), "");
    EXPECT_EQ(active, 1);
    EXPECT_EQ(block("Match originalhost .example", &active), "");
    EXPECT_EQ(active, 0);
}

TEST_F(BlocksTest, ExecRunsOnlyAfterTrueCriteria)
{
    std::string marker = dir + "/ran";
    int active;
    EXPECT_EQ(block("Match host realhost exec \"touch " + marker + "\"", &active), "");
    EXPECT_EQ(active, 0);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(logged_line("test.conf line 7: skipped exec \"touch " + marker + "\""));

    EXPECT_EQ(block("Match host * exec \"touch " + marker + "\"", &active), "");
    EXPECT_EQ(active, 1);
    EXPECT_TRUE(std::filesystem::exists(marker));

    EXPECT_EQ(block("Match exec false", &active), "");
    EXPECT_EQ(active, 0);
    EXPECT_EQ(block("Match !exec false", &active), "");
    EXPECT_EQ(active, 1);
}

TEST_F(BlocksTest, ExecPercentKeys)
{
    struct passwd *pw = test_user();
    char host[256];
    gethostname(host, sizeof(host));
    std::string shorthost(host, strcspn(host, "."));
    std::string out = dir + "/keys";
    int active = 1;
    ASSERT_EQ(run_line(&o, "port 2022", &active), "");
    std::string cmd = "Match exec \"echo %L,%d,%h,%l,%n,%p,%r,%u,%% > " + out + "\"";
    EXPECT_EQ(block(cmd, &active), "");
    EXPECT_EQ(active, 1);
    std::ifstream in(out);
    std::string got;
    std::getline(in, got);
    EXPECT_EQ(got, shorthost + "," + pw->pw_dir + ",," + host + ",,2022," + pw->pw_name + "," + pw->pw_name + ",%");
}

TEST_F(BlocksTest, ExecCommandGetsNoDescriptorsOfOurs)
{
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 3);
    std::string cmd = "Match exec \"test ! -e /proc/self/fd/" + std::to_string(fd) + "\"";
    int active;
    EXPECT_EQ(block(cmd, &active), "");
    EXPECT_EQ(active, 1);
    close(fd);
}

TEST_F(BlocksTest, ShellThatCannotRunMakesTheLineFatal)
{
    const char *old = getenv("SHELL");
    std::string saved = old != nullptr ? old : "";
    setenv("SHELL", "/nonexistent/shell", 1);
    int active;
    std::string outcome = block("Match exec true", &active);
    if (old != nullptr)
        setenv("SHELL", saved.c_str(), 1);
    else
        unsetenv("SHELL");
    EXPECT_EQ(outcome, "FATAL: test.conf line 7: match exec 'true' error");
    EXPECT_TRUE(logged_line("command 'true' exited abnormally"));
}

TEST_F(BlocksTest, IncludeReadsFilesInGlobOrderWithTheirOwnBlocks)
{
    file("inc-b.conf", "EnableHostSigner yes\nPort 2\n");
    file("inc-a.conf", "Host nomatch\nEnableHostSigner no\nHost *\nPort 1\n");
    std::string top = file("top", "Include " + dir + "/inc-*.conf " + dir + "/none-*.conf\nFingerprintHash md5\n");
    EXPECT_EQ(run_file(&o, top), "");
    EXPECT_EQ(o.port, 1);                // inc-a first
    EXPECT_EQ(o.enable_hostsigner, 1);   // inc-a's Host block ended with it
    EXPECT_EQ(o.fingerprint_hash, 0);    // the block of the includer is active again
}

TEST_F(BlocksTest, BlockOpenedInIncludedFileEndsWithIt)
{
    file("inc", "Host nomatch\n");
    EXPECT_EQ(run_file(&o, file("top", "Include " + dir + "/inc\nEnableHostSigner yes\n")), "");
    EXPECT_EQ(o.enable_hostsigner, 1);
}

TEST_F(BlocksTest, IncludeFromInactiveBlockIsParseOnly)
{
    file("inc", "Host *\nEnableHostSigner yes\n");
    EXPECT_EQ(run_file(&o, file("top", "Host nomatch\nInclude " + dir + "/inc\nHost *\nPort 3\n")), "");
    EXPECT_EQ(o.enable_hostsigner, -1);
    EXPECT_EQ(o.port, 3);
    // Parse only still checks every value.
    std::string bad = file("bad", "Port x\n");
    EXPECT_EQ(run_file(&o, file("top2", "Host nomatch\nInclude " + bad + "\n")),
              "FATAL: " + bad + " line 1: integer value invalid.");
}

TEST_F(BlocksTest, IncludedFilesAreCheckedForOwnerAndMode)
{
    std::string loose = file("loose", "Port 1\n", 0646);
    EXPECT_EQ(run_file(&o, file("top", "Include " + loose + "\n")), "FATAL: Bad owner or permissions on " + loose);
}

TEST_F(BlocksTest, IncludePaths)
{
    EXPECT_EQ(run_file(&o, file("tilde", "Include ~/x.conf\n")),
              "FATAL: " + dir + "/tilde line 1: bad include path ~/x.conf.");
    // Relative paths are taken in /etc/ssh: one that names nothing there is
    // accepted.
    clear_logs();
    EXPECT_EQ(run_file(&o, file("rel", "Include no-such-dir-here/*.conf\n")), "");
    EXPECT_TRUE(logged_line(dir + "/rel line 1: include /etc/ssh/no-such-dir-here/*.conf matched no files"));
}

TEST_F(BlocksTest, IncludedFileThatVanishedIsABadLine)
{
    std::string dangling = dir + "/gone";
    ASSERT_EQ(symlink((dir + "/nowhere").c_str(), dangling.c_str()), 0);
    std::string top = file("top", "Include " + dangling + "\nPort 4\n");
    EXPECT_EQ(run_file(&o, top), "FATAL: " + top + ": terminating, 1 bad configuration options");
    EXPECT_EQ(o.port, 4);
}

TEST_F(BlocksTest, IncludeDepthLimit)
{
    // f0 includes f1 ... f(n-1) includes fn: fn is read at depth n.
    auto chain = [&](int n) {
        char name[16], next[16];
        for (int i = 0; i < n; i++) {
            snprintf(name, sizeof(name), "f%d", i);
            snprintf(next, sizeof(next), "/f%d\n", i + 1);
            file(name, std::string("Include ") + dir + next);
        }
        snprintf(name, sizeof(name), "f%d", n);
        file(name, "EnableHostSigner yes\n");
    };
    chain(CLIENT_CONFIG_MAX_DEPTH);
    EXPECT_EQ(run_file(&o, dir + "/f0"), "");
    EXPECT_EQ(o.enable_hostsigner, 1);
    free_client_options(&o);
    chain(CLIENT_CONFIG_MAX_DEPTH + 1);
    EXPECT_EQ(run_file(&o, dir + "/f0"), "FATAL: Too many recursive configuration includes");
}

} // namespace
