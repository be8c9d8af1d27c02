#include "boot/common/boot_log.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <syslog.h>

namespace {

std::string logged(int level, const char *text)
{
    testing::internal::CaptureStderr();
    log_msg(level, "%s", text);
    return testing::internal::GetCapturedStderr();
}

class Report : public ::testing::Test {
protected:
    void SetUp() override
    {
        progname = "prog";
        debug_level = 0;
        log_setup(1);
    }
    void TearDown() override { log_setup(1); }
};

TEST_F(Report, PrefixesByLevel)
{
    EXPECT_EQ(logged(LOG_ERR, "x"), "prog: error(3):  x\n");
    EXPECT_EQ(logged(LOG_WARNING, "x"), "prog: warn(4):   x\n");
    EXPECT_EQ(logged(LOG_INFO, "x"), "prog: info(6):   x\n");
    EXPECT_EQ(logged(9, "x"), "prog: level(?):  x\n");
    EXPECT_STREQ(log_level_prefix(2), "crit(2):  ");
    EXPECT_STREQ(log_level_prefix(8), "level(?): ");
}

TEST_F(Report, LongMessageIsCutTo127Characters)
{
    std::string text(200, 'm');
    EXPECT_EQ(logged(LOG_INFO, text.c_str()), "prog: info(6):   " + std::string(127, 'm') + "\n");
}

TEST_F(Report, NormalModeWritesOnlyAboveDebugLevelTwo)
{
    log_setup(0);
    debug_level = 2;
    EXPECT_EQ(logged(LOG_ERR, "quiet"), "");
    debug_level = 3;
    EXPECT_EQ(logged(LOG_ERR, "loud"), "prog: error(3):  loud\n");
}

TEST_F(Report, EchoDuringStartUpCarriesNoticesAndWorse)
{
    log_setup(0);
    log_echo(true);
    EXPECT_EQ(logged(LOG_ERR, "bind"), "prog: error(3):  bind\n");
    EXPECT_EQ(logged(LOG_NOTICE, "dup"), "prog: note(5):   dup\n");
    EXPECT_EQ(logged(LOG_INFO, "version"), "");
    debug_level = 3;   // written once, not twice
    EXPECT_EQ(logged(LOG_ERR, "loud"), "prog: error(3):  loud\n");
    debug_level = 0;
    log_echo(false);
    EXPECT_EQ(logged(LOG_ERR, "detached"), "");
}

TEST_F(Report, ErrnoTextAndTimeZone)
{
    errno = ENOENT;
    EXPECT_STREQ(errno_text(), "No such file or directory");
    setenv("TZ", "EST5", 1);
    tzset();
    long west = 0;
    ASSERT_EQ(utc_offset_west(0, &west), 0);
    EXPECT_EQ(west, 5 * 3600);
    init_time_zone();
    EXPECT_EQ(local_utc_offset, 5 * 3600);
    unsetenv("TZ");
    tzset();
}

} // namespace
