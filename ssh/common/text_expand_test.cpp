#include "ssh/common/text_expand.h"

#include <gtest/gtest.h>

#include "ssh/common/test_support.h"

namespace {

TEST(PercentExpand, ReplacesKeysAndPercent)
{
    EXPECT_EQ(take(percent_expand("%d/%u/x%%y", "d", "/home/al", "u", "al", nullptr)), "/home/al/al/x%y");
    EXPECT_EQ(take(percent_expand("plain", "d", "v", nullptr)), "plain");
    EXPECT_EQ(take(percent_expand("", nullptr)), "");
    EXPECT_EQ(take(percent_expand("%h%h", "h", "", nullptr)), "");
}

TEST(PercentExpandDeath, UnknownKeyOrTrailingPercentIsFatal)
{
    EXPECT_FATAL(percent_expand("%x", "d", "v", nullptr), "unknown key %x");
    EXPECT_FATAL(percent_expand("abc%", nullptr), "invalid format");
}

TEST(TildeExpand, HomeOfUidOrNamedUser)
{
    EXPECT_EQ(take(tilde_expand_filename("~", 0)), "/root");
    EXPECT_EQ(take(tilde_expand_filename("~/x/y", 0)), "/root/x/y");
    EXPECT_EQ(take(tilde_expand_filename("~root/.ssh", 12345)), "/root/.ssh");
    EXPECT_EQ(take(tilde_expand_filename("/abs/~", 0)), "/abs/~");
    EXPECT_EQ(take(tilde_expand_filename("rel", 0)), "rel");
    EXPECT_FATAL(tilde_expand_filename("~no_such_user_here/x", 0), "No such user no_such_user_here");
}

TEST(Progname, LastComponent)
{
    EXPECT_EQ(take(ssh_get_progname("/usr/libexec/filegate")), "filegate");
    EXPECT_EQ(take(ssh_get_progname("tokenagent")), "tokenagent");
    EXPECT_EQ(take(ssh_get_progname(nullptr)), "unknown");
    char word[] = "EnableHostSigner";
    lowercase(word);
    EXPECT_STREQ(word, "enablehostsigner");
}

} // namespace
