#include "ssh/sftp/long_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Local time is fixed for the dates below.
class LongListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

time_t utc(int year, int mon, int day, int h, int m)
{
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    return timegm(&tm);
}

std::string line(const char *name, const struct stat &st, time_t now)
{
    char *l = long_listing_line_at(name, &st, now);
    std::string s(l);
    free(l);
    return s;
}

TEST_F(LongListing, ModeLetters)
{
    const struct {
        mode_t mode;
        const char *text;
    } cases[] = {
        {S_IFREG | 0644, "-rw-r--r-- "}, {S_IFDIR | 0755, "drwxr-xr-x "}, {S_IFLNK | 0777, "lrwxrwxrwx "},
        {S_IFCHR | 0620, "crw--w---- "}, {S_IFBLK | 0660, "brw-rw---- "}, {S_IFIFO | 0600, "prw------- "},
        {S_IFSOCK | 0755, "srwxr-xr-x "}, {S_IFREG | 04755, "-rwsr-xr-x "}, {S_IFREG | 04644, "-rwSr--r-- "},
        {S_IFREG | 02755, "-rwxr-sr-x "}, {S_IFREG | 02745, "-rwxr-Sr-x "}, {S_IFDIR | 01777, "drwxrwxrwt "},
        {S_IFDIR | 01776, "drwxrwxrwT "}, {S_IFREG | 0, "---------- "},
    };
    for (const auto &c : cases) {
        char buf[12];
        strmode(c.mode, buf);
        EXPECT_STREQ(buf, c.text) << std::oct << c.mode;
    }
}

TEST_F(LongListing, TheTwoExamples)
{
    // uid 0 is root everywhere; the group of gid 0 is used under its own name.
    struct stat st {};
    st.st_mode = S_IFREG | 0644;
    st.st_nlink = 1;
    st.st_uid = 0;
    st.st_gid = 0;
    st.st_size = 1234;
    st.st_mtime = utc(2026, 1, 2, 10, 30);
    std::string group = group_from_gid(0);
    std::string pad(group.size() < 8 ? 8 - group.size() : 0, ' ');
    EXPECT_EQ(line("notes.txt", st, st.st_mtime + 3600),
              "-rw-r--r--    1 root     " + group + pad + "     1234 Jan  2 10:30 notes.txt");

    // An owner longer than 8 characters widens its field (here an unnamed
    // 10-digit uid); an old date shows the year.
    st.st_mode = S_IFDIR | 0755;
    st.st_nlink = 12;
    st.st_uid = 1234567890;
    st.st_gid = 54322;
    st.st_size = 512;
    st.st_mtime = utc(2017, 3, 15, 8, 0);
    EXPECT_EQ(line("old", st, utc(2026, 12, 1, 0, 0)),
              "drwxr-xr-x   12 1234567890 54322         512 Mar 15  2017 old");
}

TEST_F(LongListing, HalfYearBoundaryAndFuture)
{
    const time_t now = utc(2026, 7, 1, 12, 0);
    struct stat st {};
    st.st_mode = S_IFREG | 0600;
    st.st_nlink = 1;
    const struct {
        time_t mtime;
        bool shows_year;
    } cases[] = {
        {now - 15768000, true},      // exactly half a year ago: the year
        {now - 15768000 + 1, false}, // one second later: the time of day
        {now, false},
        {now + 1, true},             // in the future: the year
    };
    for (const auto &c : cases) {
        st.st_mtime = c.mtime;
        std::string s = line("f", st, now);
        EXPECT_EQ(s.find(':') == std::string::npos, c.shows_year) << s;
    }
}

TEST_F(LongListing, UnnamedOwnerIsItsNumberPadded)
{
    struct stat st {};
    st.st_mode = S_IFREG | 0600;
    st.st_nlink = 1;
    st.st_uid = 54321;
    st.st_gid = 54322;
    st.st_mtime = utc(2020, 1, 1, 0, 0);
    EXPECT_EQ(line("x", st, utc(2026, 1, 1, 0, 0)), "-rw-------    1 54321    54322           0 Jan  1  2020 x");
}

TEST_F(LongListing, LineIsCutAt1023Characters)
{
    struct stat st {};
    st.st_mode = S_IFREG | 0600;
    st.st_nlink = 1;
    std::string name(2000, 'n');
    EXPECT_EQ(line(name.c_str(), st, 0).size(), 1023u);
}

} // namespace
