#include "ssh/sftp/path_expand.h"

#include <gtest/gtest.h>
#include <pwd.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "ssh/common/process.h"

namespace {

TEST(PathExpand, TildeFormsAsTheShellExpandsThem)
{
    const struct passwd *root = getpwnam("root");
    ASSERT_NE(root, nullptr);
    const std::string root_home = root->pw_dir;
    const struct {
        const char *path, *home;
        std::string want;
    } cases[] = {
        {"~", "/home/me", "/home/me"},
        {"~/", "/home/me", "/home/me"},
        {"~/a/b", "/home/me", "/home/me/a/b"},
        {"~/a", "/home/me/", "/home/me/a"},  // one slash between home and rest
        {"~/a", "/", "/a"},
        {"~root", "/home/me", root_home},
        {"~root/x", "/home/me", root_home + (root_home == "/" ? "" : "/") + "x"},
        {"a/~/b", "/home/me", "a/~/b"},      // only a leading tilde
        {"/abs", "/home/me", "/abs"},
        {"", "/home/me", ""},
    };
    for (const auto &c : cases) {
        malloc_owner<char> out = expand_tilde(c.path, c.home);
        ASSERT_NE(out, nullptr) << c.path;
        EXPECT_EQ(std::string(out.get()), c.want) << c.path;
    }
    errno = 0;
    EXPECT_EQ(expand_tilde("~no-such-user-here/x", "/home/me"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(PathExpand, ResolvingAPathWhoseLastPartIsToBeMade)
{
    char tmpl[] = "/tmp/filegate_expand.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string base = std::filesystem::canonical(tmpl).string();
    std::filesystem::create_directory(base + "/d");
    std::filesystem::create_symlink("d", base + "/via");
    const struct {
        std::string path, want;
    } cases[] = {
        {base + "/via", base + "/d"},                 // exists: as REALPATH
        {base + "/via/new.bin", base + "/d/new.bin"}, // the directory resolved, the new name kept
        {base + "/d/../new", base + "/new"},
        {"/new-at-the-root-" + std::to_string(getpid()), "/new-at-the-root-" + std::to_string(getpid())},
        {base + "/missing/new", "ENOENT"},            // only the last part may be missing
        {base + "/missing/", "ENOENT"},
        {base + "/missing/..", "ENOENT"},
        {base + "/" + std::string(PATH_MAX_SFTP, 'n'), "ENAMETOOLONG"},
    };
    for (const auto &c : cases) {
        char out[PATH_MAX_SFTP];
        errno = 0;
        const char *r = resolve_path_to_be(c.path.c_str(), out);
        std::string got = r != nullptr ? std::string(r) : errno == ENOENT ? "ENOENT"
                                                       : errno == ENAMETOOLONG ? "ENAMETOOLONG" : "errno " + std::to_string(errno);
        EXPECT_EQ(got, c.want) << c.path;
    }
    std::filesystem::remove_all(base);
}

} // namespace
