// Shared by the library's unit tests: fatal errors checked in a child
// process, and text handed out by the library taken over by the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ssh/common/log.h"

// A fatal error in a child process, with its message on standard error.
#define EXPECT_FATAL(stmt, re)                                                                      \
    EXPECT_EXIT(                                                                                    \
        {                                                                                           \
            log_init("test", SYSLOG_LEVEL_INFO, SYSLOG_FACILITY_USER, 1);                          \
            stmt;                                                                                   \
        },                                                                                          \
        ::testing::ExitedWithCode(255), re)

// The text (or "(null)"), freed.
inline std::string take(char *s)
{
    std::string r = s != nullptr ? s : "(null)";
    free(s);
    return r;
}
