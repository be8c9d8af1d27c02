#include "platform/text_file/text_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

TEST(TextFile, ReadsWholeOrUpToTheLimit)
{
    char path[] = "/tmp/text-file-test-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text(20000, 'x');   // more than one read's worth
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);

    std::string got;
    EXPECT_EQ(read_text_file(path, 1 << 20, &got), 0);
    EXPECT_EQ(got, text);
    EXPECT_EQ(read_text_file(path, 9000, &got), 0);
    EXPECT_EQ(got.size(), 9000u);
    unlink(path);

    got = "stale";
    errno = 0;
    EXPECT_EQ(read_text_file(path, 100, &got), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(got.empty());
}

} // namespace
