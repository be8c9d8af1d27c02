#include "platform/login_context/login_context.h"

#include <gtest/gtest.h>

namespace {

const char *debian_defs =
    "# comment UMASK 077\n"
    "MAIL_DIR\t/var/mail\n"
    "ENV_SUPATH\tPATH=/usr/local/sbin:/usr/sbin:/sbin\n"
    "ENV_PATH\tPATH=/usr/bin:/bin:/usr/games\n"
    "UMASK\t\t027\r\n"
    "UMASKX 000\n";

TEST(LoginDefs, ValuesSkipCommentsAndNeedTheWholeKey)
{
    EXPECT_EQ(login_defs_value(debian_defs, "MAIL_DIR"), "/var/mail");
    EXPECT_EQ(login_defs_value(debian_defs, "UMASK"), "027");
    EXPECT_EQ(login_defs_value(debian_defs, "UMASKX"), "000");
    EXPECT_EQ(login_defs_value(debian_defs, "ENV"), "");
    EXPECT_EQ(login_defs_value("A 1\nA 2", "A"), "2");
}

TEST(LoginDefs, Umask)
{
    struct { const char *text; mode_t mask; } cases[] = {
        {debian_defs, 027},
        {"", login_default_umask},
        {"UMASK 0002\n", 02},
        {"UMASK 089\n", login_default_umask},
        {"UMASK 77777\n", login_default_umask},
        {"UMASK\n", login_default_umask},
    };
    for (const auto &c : cases)
        EXPECT_EQ(login_defs_umask(c.text), c.mask) << c.text;
}

TEST(LoginDefs, PathForUserAndSuperuser)
{
    EXPECT_EQ(login_defs_path_for(debian_defs, 1000), "/usr/bin:/bin:/usr/games");
    EXPECT_EQ(login_defs_path_for(debian_defs, 0), "/usr/local/sbin:/usr/sbin:/sbin");
    EXPECT_EQ(login_defs_path_for("ENV_PATH /opt/bin\n", 5), "/opt/bin");
    EXPECT_EQ(login_defs_path_for("", 5), login_default_path);
    EXPECT_EQ(login_defs_path_for("ENV_PATH PATH=\n", 0), login_default_superuser_path);
}

} // namespace
