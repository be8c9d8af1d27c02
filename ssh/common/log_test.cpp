#include "ssh/common/log.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <utility>
#include <vector>

#include "ssh/common/test_support.h"

// Set by a test whose cleanup_exit unwinds, as a harness's may.
static bool cleanup_throws;

// The test program's own cleanup_exit replaces the library's default, as
// a program's does.
void cleanup_exit(int status)
{
    fprintf(stderr, "cleanup_exit %d\n", status);
    if (cleanup_throws)
        throw status;
    _exit(status);
}

namespace {

std::vector<std::pair<int, std::string>> captured;

void capture(int level, const char *msg, void *) { captured.emplace_back(level, msg); }

class Log : public ::testing::Test {
protected:
    void SetUp() override
    {
        captured.clear();
        log_set_handler(capture, nullptr);
    }
    void TearDown() override { log_set_handler(nullptr, nullptr); }
};

TEST(LogNames, LevelAndFacilityNumbers)
{
    struct {
        const char *name;
        int level;
    } levels[] = {{"QUIET", 0}, {"fatal", 1}, {"ERROR", 2}, {"info", 3}, {"VERBOSE", 4}, {"DEBUG", 5},
                  {"debug1", 5}, {"DEBUG2", 6}, {"DEBUG3", 7}, {"debug4", -1}, {"", -1}, {nullptr, -1}};
    for (const auto &l : levels)
        EXPECT_EQ(log_level_number(l.name), l.level) << (l.name ? l.name : "null");
    struct {
        const char *name;
        int facility;
    } facilities[] = {{"DAEMON", 0}, {"user", 1}, {"AUTH", 2}, {"AUTHPRIV", 3}, {"LOCAL0", 4},
                      {"local7", 11}, {"kern", -1}, {"LOCAL8", -1}, {nullptr, -1}};
    for (const auto &f : facilities)
        EXPECT_EQ(log_facility_number(f.name), f.facility) << (f.name ? f.name : "null");
}

TEST_F(Log, LevelFiltersMessages)
{
    log_init("logtest", SYSLOG_LEVEL_VERBOSE, SYSLOG_FACILITY_AUTH, 0);
    error("e %d", 1);
    logit("i");
    verbose("v");
    debug("d1");
    debug3("d3");
    ASSERT_EQ(captured.size(), 3u);
    EXPECT_EQ(captured[0], std::make_pair((int)SYSLOG_LEVEL_ERROR, std::string("e 1")));
    EXPECT_EQ(captured[2].first, SYSLOG_LEVEL_VERBOSE);
    log_init("logtest", SYSLOG_LEVEL_DEBUG3, SYSLOG_FACILITY_AUTH, 0);
    debug2("d2");
    debug3("d3");
    EXPECT_EQ(captured.size(), 5u);
    EXPECT_EQ(log_level_get(), SYSLOG_LEVEL_DEBUG3);
}

TEST_F(Log, ControlCharactersAreEscapedAndLongMessagesCut)
{
    log_init("logtest", SYSLOG_LEVEL_INFO, SYSLOG_FACILITY_AUTH, 0);
    logit("name \"%s\"", "a\nforged line\r\x7f");
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].second, "name \"a\\012forged line\\015\\177\"");
    logit("%s", std::string(5000, 'x').c_str());
    EXPECT_LT(captured[1].second.size(), (size_t)LOG_MSG_MAX);
}

TEST(LogDeath, FatalEndsThroughCleanupExitWithStatus255)
{
    EXPECT_FATAL(fatal("%s: buffer error: %s", "send_msg", "incomplete message"),
                 "send_msg: buffer error: incomplete message\ncleanup_exit 255\n");
}

TEST(LogDeath, UnknownLevelOrFacilityEndsTheProcess)
{
    EXPECT_EXIT(log_init("x", -1, SYSLOG_FACILITY_AUTH, 1), ::testing::ExitedWithCode(1),
                "Unrecognized internal syslog level code -1\ncleanup_exit 1");
    EXPECT_EXIT(log_init("x", SYSLOG_LEVEL_INFO, -1, 1), ::testing::ExitedWithCode(1),
                "Unrecognized internal syslog facility code -1");
}

TEST(LogDeath, StandardErrorCopyCarriesDebugPrefixes)
{
    EXPECT_EXIT(
        {
            log_init("x", SYSLOG_LEVEL_DEBUG2, SYSLOG_FACILITY_USER, 1);
            debug2("deep %d", 2);
            fatal("gone");
        },
        ::testing::ExitedWithCode(255), "debug2: deep 2\ngone\ncleanup_exit 255\n");
}

} // namespace

TEST(Fatal, ArmedAgainAfterCleanupUnwinds)
{
    EXPECT_EXIT(
        {
            log_init("test", SYSLOG_LEVEL_INFO, SYSLOG_FACILITY_USER, 1);
            cleanup_throws = true;
            int caught = 0;
            for (int i = 0; i < 2; i++) {
                try {
                    fatal("round %d", i);
                } catch (int status) {
                    caught += status == 255;
                }
            }
            _exit(caught == 2 ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "round 0\ncleanup_exit 255\nround 1\ncleanup_exit 255\n");
}
