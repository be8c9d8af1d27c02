#include "platform/quota/quota.h"

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

extern const char *quota_fixture_path;

namespace {

std::string temp_file(const char *text)
{
    char path[] = "/tmp/quota-test-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text, strlen(text)), static_cast<ssize_t>(strlen(text)));
    close(fd);
    return path;
}

TEST(Fstab, QuotaCapableLocalTypesAreUfs)
{
    std::string fstab = temp_file("# comment\n"
                                  "/dev/vda1 / ext4 rw,usrquota 0 1\n"
                                  "tmpfs /tmp tmpfs rw 0 0\n"
                                  "/dev/vdb1 /srv xfs uquota,noatime 0 2\n");
    fstab_path = fstab.c_str();
    ASSERT_EQ(fstab_rewind(), 1);
    const char *expect[][2] = {{"/", "ufs"}, {"/tmp", "tmpfs"}, {"/srv", "ufs"}};
    for (auto &e : expect) {
        const fstab_entry *fs = fstab_next();
        ASSERT_NE(fs, nullptr);
        EXPECT_STREQ(fs->fs_file, e[0]);
        EXPECT_STREQ(fs->fs_vfstype, e[1]);
    }
    EXPECT_EQ(fstab_next(), nullptr);
    fstab_close();
    unlink(fstab.c_str());
}

TEST(QuotaOptions, UserQuotaNames)
{
    struct {
        const char *ops;
        bool user;
    } cases[] = {{"rw,usrquota", true},   {"usrjquota=aquota.user,jqfmt=vfsv0", true},
                 {"uquota", true},        {"rw,grpquota", false},
                 {"rw,noquota", false},   {"", false},
                 {"usrquotas", false},    {"defaults,quota", true}};
    for (const auto &c : cases)
        EXPECT_EQ(has_user_quota_option(c.ops), c.user) << c.ops;
}

TEST(QuotaFixture, StatesRecordsAndPaths)
{
    std::string fixture = temp_file("fs /srv/home on\n"
                                    "fs /srv/off off\n"
                                    "fs /srv/bad EACCES\n"
                                    "user /srv/home 1001 1000 800 10 50 40 3 0 1766400000\n");
    quota_fixture_path = fixture.c_str();
    fstab_entry home = {"/dev/x", "/srv/home", "ufs", "ext4", "rw,usrquota"};
    fstab_entry off = {"/dev/y", "/srv/off", "ufs", "ext4", "rw,usrquota"};
    fstab_entry bad = {"/dev/z", "/srv/bad", "ufs", "ext4", "rw,usrquota"};
    fstab_entry noopt = {"/dev/x", "/srv/home", "ufs", "ext4", "rw"};

    errno = 0;
    EXPECT_EQ(quota_open(&off, QUOTA_USER, 0), nullptr);
    EXPECT_EQ(errno, EOPNOTSUPP);
    EXPECT_EQ(quota_open(&noopt, QUOTA_USER, 0), nullptr);
    EXPECT_EQ(errno, EOPNOTSUPP);
    EXPECT_EQ(quota_open(&bad, QUOTA_USER, 0), nullptr);
    EXPECT_EQ(errno, EACCES);

    quotafile *qf = quota_open(&home, QUOTA_USER, 0);
    ASSERT_NE(qf, nullptr);
    EXPECT_EQ(quota_check_path(qf, "/srv/home"), 1);
    EXPECT_EQ(quota_check_path(qf, "/srv/home/alice/x"), 1);
    EXPECT_EQ(quota_check_path(qf, "/srv/homer"), 0);
    dqblk64 q = {};
    ASSERT_EQ(quota_read(qf, &q, 1001), 0);
    EXPECT_EQ(q.dqb_bhardlimit, 1000u);
    EXPECT_EQ(q.dqb_curinodes, 3u);
    EXPECT_EQ(q.dqb_itime, 1766400000);
    EXPECT_EQ(quota_read(qf, &q, 1002), -1);
    quota_close(qf);
    unlink(fixture.c_str());
}

} // namespace
