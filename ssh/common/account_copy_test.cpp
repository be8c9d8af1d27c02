#include "ssh/common/account_copy.h"

#include <gtest/gtest.h>

namespace {

TEST(Pwcopy, DeepCopy)
{
    struct passwd pw = {};
    char name[] = "al", pass[] = "x", gecos[] = "Al", dir[] = "/home/al", shell[] = "/bin/sh";
    pw.pw_name = name;
    pw.pw_passwd = pass;
    pw.pw_gecos = gecos;
    pw.pw_dir = dir;
    pw.pw_shell = shell;
    pw.pw_uid = 1001;
    pw.pw_gid = 1002;
    struct passwd *c = pwcopy(&pw);
    name[0] = 'X';
    EXPECT_STREQ(c->pw_name, "al");
    EXPECT_STREQ(c->pw_dir, "/home/al");
    EXPECT_EQ(c->pw_uid, 1001u);
    EXPECT_EQ(c->pw_gid, 1002u);
    EXPECT_NE(c->pw_dir, dir);
    pwfree(c);
}

} // namespace
