#include "ssh/sftp/status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

TEST(Status, ErrorNumbersMapToCodes)
{
    const struct {
        int err;
        int code;
    } cases[] = {
        {0, 0},       {EPERM, 3},  {EACCES, 3},       {EFAULT, 3}, {ENOENT, 2}, {EBADF, 2},  {ENOTDIR, 2},
        {ELOOP, 2},   {EINVAL, 5}, {ENAMETOOLONG, 5}, {ENOSYS, 8}, {ENOSPC, 4}, {EEXIST, 4}, {EISDIR, 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errno_to_status(c.err), c.code) << c.err;
}

TEST(Status, TextsAndCodesAboveTheTable)
{
    const char *texts[] = {"Success", "End of file",     "No such file",    "Permission denied",    "Failure",
                           "Bad message", "No connection", "Connection lost", "Operation unsupported"};
    for (uint32_t i = 0; i <= 8; i++)
        EXPECT_STREQ(status_to_message(i), texts[i]);
    EXPECT_STREQ(status_to_message(9), "Operation unsupported");
    EXPECT_STREQ(status_to_message(0xffffffff), "Operation unsupported");
}

} // namespace
