#include "wrapper/daemon_path.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

struct PathCase {
    const char *first;
    const char *path;
    const char *service;
};

class ResolveDaemon : public testing::TestWithParam<PathCase> {};

TEST_P(ResolveDaemon, PathAndServiceName)
{
    char path[DAEMON_PATH_SIZE];
    const PathCase &c = GetParam();
    EXPECT_STREQ(resolve_daemon(c.first, path), c.service);
    EXPECT_STREQ(path, c.path);
}

INSTANTIATE_TEST_SUITE_P(Table, ResolveDaemon, testing::Values(
    PathCase{"ftpd", "/usr/libexec/ftpd", "ftpd"},
    PathCase{"/usr/local/sbin/imapd", "/usr/local/sbin/imapd", "imapd"},
    PathCase{"/imapd", "/imapd", "imapd"},
    PathCase{"/usr/sbin/", "/usr/sbin/", ""},
    PathCase{"sub/dir", "/usr/libexec/sub/dir", "sub/dir"},
    PathCase{"", "/usr/libexec/", ""}),
    [](const testing::TestParamInfo<PathCase> &info) { return "case" + std::to_string(info.index); });

TEST(ResolveDaemonCut, LongPathsAreCutTo1023Characters)
{
    char path[DAEMON_PATH_SIZE];
    std::string absolute = "/" + std::string(2000, 'a');
    EXPECT_EQ(std::string(resolve_daemon(absolute.c_str(), path)), std::string(2000, 'a'));
    EXPECT_EQ(std::string(path), absolute.substr(0, 1023));

    std::string relative(2000, 'b');
    resolve_daemon(relative.c_str(), path);
    EXPECT_EQ(std::string(path), ("/usr/libexec/" + relative).substr(0, 1023));
}

TEST(NamesTheWrapper, OnlyTheLastComponentCounts)
{
    const std::pair<const char *, bool> cases[] = {
        {"connfilterd", true}, {"/usr/sbin/connfilterd", true}, {"./connfilterd", true},
        {"ftpd", false}, {"/usr/libexec/ftpd", false}, {"connfilterd-old", false},
        {"/usr/sbin/connfilterd/", false}, {"xconnfilterd", false}, {"", false},
        {"/connfilterd/ftpd", false},
    };
    for (const auto &[first, wrapper] : cases)
        EXPECT_EQ(names_the_wrapper(first), wrapper) << first;
}
