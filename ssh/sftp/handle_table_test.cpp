#include "ssh/sftp/handle_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace {

class HandleTable : public ::testing::Test {
protected:
    void TearDown() override
    {
        handle_table_reset();
        handle_set_limit(SFTP_MAX_HANDLES);
    }
    static int open_null() { return open("/dev/null", O_RDONLY); }
};

TEST_F(HandleTable, GrowsByOneAndReusesLastFreedFirst)
{
    EXPECT_EQ(handle_alloc(HANDLE_FILE, "a", open_null(), O_RDONLY, nullptr), 0);
    EXPECT_EQ(handle_alloc(HANDLE_FILE, "b", open_null(), O_RDONLY, nullptr), 1);
    EXPECT_EQ(handle_table_size(), 2u);
    EXPECT_EQ(handle_release(0), 0);
    EXPECT_EQ(handle_alloc(HANDLE_FILE, "c", open_null(), O_RDONLY, nullptr), 0);
    EXPECT_STREQ(handle_name(0), "c");
    EXPECT_EQ(handle_table_size(), 2u);
    // Two freed: the later one comes back first.
    EXPECT_EQ(handle_release(0), 0);
    EXPECT_EQ(handle_release(1), 0);
    EXPECT_EQ(handle_alloc(HANDLE_DIR, "d", 0, 0, opendir("/")), 1);
    EXPECT_EQ(handle_alloc(HANDLE_FILE, "e", open_null(), O_RDONLY, nullptr), 0);
    EXPECT_EQ(handle_alloc(HANDLE_FILE, "f", open_null(), O_RDONLY, nullptr), 2);
    EXPECT_EQ(handle_table_size(), 3u);
    EXPECT_TRUE(handle_is_dir(1));
    EXPECT_FALSE(handle_is_file(1));
    EXPECT_TRUE(handle_is_file(2));
    EXPECT_FALSE(handle_is_dir(2));
}

TEST_F(HandleTable, HandleStringsAreValidOnlyForSlotsInUse)
{
    ASSERT_EQ(handle_alloc(HANDLE_FILE, "a", open_null(), O_RDONLY, nullptr), 0);
    ASSERT_EQ(handle_alloc(HANDLE_FILE, "b", open_null(), O_RDONLY, nullptr), 1);
    ASSERT_EQ(handle_release(1), 0);
    const struct {
        std::string wire;
        int index;
    } cases[] = {
        {std::string("\0\0\0\0", 4), 0},
        {std::string("\0\0\0\1", 4), -1},      // freed slot
        {std::string("\0\0\0\2", 4), -1},      // past the table
        {std::string("\xff\xff\xff\xff", 4), -1}, // negative
        {std::string("\0\0\0", 3), -1},
        {std::string("\0\0\0\0\0", 5), -1},
        {std::string(), -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(handle_from_string(reinterpret_cast<const unsigned char *>(c.wire.data()), c.wire.size()), c.index)
            << c.wire.size();
}

TEST_F(HandleTable, ReleasingAnInvalidHandleFailsWithEnoent)
{
    errno = 0;
    EXPECT_EQ(handle_release(-1), -1);
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(handle_alloc(HANDLE_FILE, "a", open_null(), O_RDONLY, nullptr), 0);
    ASSERT_EQ(handle_release(0), 0);
    errno = 0;
    EXPECT_EQ(handle_release(0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(handle_name(0), nullptr);
}

TEST_F(HandleTable, ResetClosesWhatTheSlotsHold)
{
    bool stdin_open = fcntl(STDIN_FILENO, F_GETFD) != -1;
    int fd = open_null();
    DIR *d = opendir("/");
    ASSERT_NE(d, nullptr);
    int dir_fd = dirfd(d);
    ASSERT_EQ(handle_alloc(HANDLE_FILE, "a", fd, O_RDONLY, nullptr), 0);
    ASSERT_EQ(handle_alloc(HANDLE_DIR, "d", 0, 0, d), 1);
    handle_table_reset();
    EXPECT_EQ(handle_table_size(), 0u);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(fcntl(dir_fd, F_GETFD), -1);
    // The 0 a directory slot is given as its descriptor is not the slot's.
    EXPECT_EQ(fcntl(STDIN_FILENO, F_GETFD) != -1, stdin_open);
}

TEST(HandleLimit, SmallerOfTheCapAndTheFreeDescriptors)
{
    const struct {
        unsigned long long fd_limit;
        unsigned cap;
    } cases[] = {
        {1048576, SFTP_MAX_HANDLES},
        {SFTP_MAX_HANDLES + SFTP_RESERVED_FDS, SFTP_MAX_HANDLES},
        {SFTP_MAX_HANDLES + SFTP_RESERVED_FDS - 1, SFTP_MAX_HANDLES - 1},
        {256, 256 - SFTP_RESERVED_FDS},
        {SFTP_RESERVED_FDS + 1, 1},
        {SFTP_RESERVED_FDS, 1},
        {0, 1},
        {~0ULL, SFTP_MAX_HANDLES},  // no limit
    };
    for (const auto &c : cases)
        EXPECT_EQ(handle_limit_for(c.fd_limit), c.cap) << c.fd_limit;
}

TEST_F(HandleTable, CapCountsOpenHandlesOfBothKinds)
{
    handle_set_limit(2);
    ASSERT_EQ(handle_alloc(HANDLE_FILE, "a", open_null(), O_RDONLY, nullptr), 0);
    EXPECT_FALSE(handle_table_full());
    ASSERT_EQ(handle_alloc(HANDLE_DIR, "d", 0, 0, opendir("/")), 1);
    EXPECT_TRUE(handle_table_full());
    int fd = open_null();
    EXPECT_EQ(handle_alloc(HANDLE_FILE, "b", fd, O_RDONLY, nullptr), -1);
    EXPECT_NE(fcntl(fd, F_GETFD), -1);  // still the caller's
    close(fd);
    EXPECT_EQ(handle_open_count(), 2u);
    EXPECT_EQ(handle_release(-1), -1);  // an invalid handle frees nothing
    EXPECT_EQ(handle_open_count(), 2u);
    ASSERT_EQ(handle_release(1), 0);
    EXPECT_FALSE(handle_table_full());
    EXPECT_EQ(handle_alloc(HANDLE_FILE, "c", open_null(), O_RDONLY, nullptr), 1);
    EXPECT_EQ(handle_table_size(), 2u);
}

} // namespace
