#include "platform/owners/owners.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstring>

namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceOnDestructionResetAndMove)
{
    int raw = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(raw, 0);
    {
        unique_fd a(raw);
        unique_fd b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), raw);
        unique_fd c;
        c = std::move(b);
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw));

    int second = ::open("/dev/null", O_RDONLY);
    unique_fd d(second);
    d.reset(second);  // taking the same descriptor again must not close it
    EXPECT_TRUE(is_open(second));
    int kept = d.release();
    EXPECT_FALSE(d);
    EXPECT_TRUE(is_open(kept));
    ::close(kept);
}

TEST(UniqueFd, CloseKeepsErrno)
{
    unique_fd fd(::open("/dev/null", O_RDONLY));
    errno = ENOENT;
    fd.reset();
    EXPECT_EQ(errno, ENOENT);
}

TEST(Owners, ReleaseStreamsAndMemory)
{
    file_owner f(std::fopen("/dev/null", "r"));
    ASSERT_TRUE(f);
    dir_owner d(::opendir("/"));
    ASSERT_TRUE(d);
    mntent_owner table(::setmntent("/proc/mounts", "r"));
    ASSERT_TRUE(table);
    malloc_owner<char> text(::strdup("held"));
    EXPECT_STREQ(text.get(), "held");
}

}  // namespace
