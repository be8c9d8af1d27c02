#include "boot/server/file_watch.h"

#include "boot/common/boot_log.h"
#include "boot/server/boot_file_cache.h"
#include "boot/server/host_database.h"
#include "boot/server/host_database_test_support.h"
#include "boot/server/host_table_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace {

// A private directory holding dir/bootptab, removed afterwards.
struct TableDir {
    std::string root;
    TableDir()
    {
        char tmpl[] = "/tmp/hostcfgd-watch-XXXXXX";
        root = mkdtemp(tmpl);
        mkdir(path("dir").c_str(), 0755);
        mkdir(path("elsewhere").c_str(), 0755);
    }
    ~TableDir() { std::filesystem::remove_all(root); }
    std::string path(const std::string &name) const { return root + "/" + name; }
    std::string table() const { return path("dir/bootptab"); }
    // Writes text to the file, giving it modification time `second`.
    void write(const std::string &name, const std::string &text, int flags = O_TRUNC,
               time_t second = 0) const
    {
        unique_fd fd(open(path(name).c_str(), O_WRONLY | O_CREAT | flags, 0644));
        ASSERT_TRUE(fd);
        ASSERT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
        if (second) {
            const timespec times[2] = {{second, 0}, {second, 0}};
            ASSERT_EQ(futimens(fd.get(), times), 0);
        }
    }
};

// A watch of its own, on the table of d; skips the test where the file
// system cannot be watched.
#define WATCH_OR_SKIP(w, d)                                                  \
    file_watch w;                                                            \
    file_watch_open(w);                                                      \
    if (file_watch_add(w, (d).table().c_str()) != watch_found)               \
        GTEST_SKIP() << "no inotify watch on " << (d).root;

struct WatchCase {
    const char *what;
    std::function<void(const TableDir &)> change;
    bool seen;
};

void PrintTo(const WatchCase &c, std::ostream *os)
{
    *os << c.what;
}

class FileWatch : public testing::TestWithParam<WatchCase> {};

TEST_P(FileWatch, AChangeEndsTheGeneration)
{
    const WatchCase &c = GetParam();
    TableDir d;
    d.write("dir/bootptab", "a:ip=10.0.0.1:\n");
    WATCH_OR_SKIP(w, d);
    uint64_t before = w.generation;
    file_watch_collect(w);
    ASSERT_EQ(w.generation, before);
    c.change(d);
    file_watch_collect(w);
    EXPECT_EQ(w.generation != before, c.seen) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, FileWatch, testing::Values(
    WatchCase{"nothing", [](const TableDir &) {}, false},
    WatchCase{"read", [](const TableDir &d) {
        char buf[64];
        unique_fd fd(open(d.table().c_str(), O_RDONLY));
        ASSERT_GT(read(fd.get(), buf, sizeof buf), 0);
    }, false},
    WatchCase{"a file in another directory", [](const TableDir &d) { d.write("elsewhere/x", "x"); }, false},
    WatchCase{"an entry beside the path's directory", [](const TableDir &d) {
        d.write("beside", "x");
        unlink(d.path("beside").c_str());
    }, false},
    WatchCase{"edit in place", [](const TableDir &d) { d.write("dir/bootptab", "b:", O_APPEND); }, true},
    WatchCase{"truncated", [](const TableDir &d) { ASSERT_EQ(truncate(d.table().c_str(), 0), 0); }, true},
    WatchCase{"touched", [](const TableDir &d) { utimensat(AT_FDCWD, d.table().c_str(), nullptr, 0); }, true},
    WatchCase{"mode changed", [](const TableDir &d) { chmod(d.table().c_str(), 0600); }, true},
    WatchCase{"renamed over", [](const TableDir &d) {
        d.write("elsewhere/new", "b:ip=10.0.0.2:\n");
        ASSERT_EQ(rename(d.path("elsewhere/new").c_str(), d.table().c_str()), 0);
    }, true},
    WatchCase{"removed", [](const TableDir &d) { unlink(d.table().c_str()); }, true},
    WatchCase{"moved away", [](const TableDir &d) {
        rename(d.table().c_str(), d.path("elsewhere/old").c_str());
    }, true},
    WatchCase{"written through another link", [](const TableDir &d) {
        ASSERT_EQ(link(d.table().c_str(), d.path("elsewhere/link").c_str()), 0);
        d.write("elsewhere/link", "b:", O_APPEND);
    }, true},
    WatchCase{"its directory renamed", [](const TableDir &d) {
        rename(d.path("dir").c_str(), d.path("dir2").c_str());
    }, true}),
    [](const testing::TestParamInfo<WatchCase> &info) { return "case" + std::to_string(info.index); });

TEST(FileWatchAdd, OnlyWhereItCanStandInForTheStatusCall)
{
    TableDir d;
    d.write("dir/bootptab", "a:\n");
    WATCH_OR_SKIP(w, d);
    ASSERT_EQ(symlink(d.table().c_str(), d.path("link").c_str()), 0);
    ASSERT_EQ(symlink(d.path("dir").c_str(), d.path("dirlink").c_str()), 0);
    for (const std::string &path : {d.path("link"), d.path("dirlink/bootptab"), d.path("dir/../dir/bootptab"),
                                    d.path("dir/bootptab/below")})
        EXPECT_EQ(file_watch_add(w, path.c_str()), watch_refused) << path;
    struct stat st;
    EXPECT_EQ(file_watch_add(w, d.path("dir//./bootptab").c_str(), &st), watch_found);
    EXPECT_EQ(st.st_size, 3);

    // a missing file is watched for in its directory
    ASSERT_EQ(file_watch_add(w, d.path("dir/later").c_str()), watch_missing);
    ASSERT_EQ(file_watch_add(w, d.path("nodir/later").c_str()), watch_missing);
    uint64_t before = w.generation;
    d.write("dir/later", "x");
    file_watch_collect(w);
    EXPECT_NE(w.generation, before);
    EXPECT_TRUE(w.watches.empty()) << "a new generation watches nothing until asked again";
}

// Mounting over a directory of the path changes what it names without an
// inotify event: the mount table's change ends the generation.
TEST(FileWatchAdd, AMountOnThePathEndsTheGeneration)
{
    TableDir d;
    d.write("dir/bootptab", "a:\n");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) < 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0)
            _exit(2);
        file_watch w;
        file_watch_open(w);
        if (file_watch_add(w, d.table().c_str()) != watch_found)
            _exit(2);
        uint64_t before = w.generation;
        if (mount("none", d.path("dir").c_str(), "tmpfs", 0, nullptr) < 0)
            _exit(2);
        file_watch_collect(w);
        _exit(w.generation != before ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The reader, checked as the loop checks before each datagram: every change
// is seen by the next check, whether the watch stands in for the status
// call or not.
TEST_F(HostDatabaseTest, EditInPlaceRenameOverAndRemovalAreSeenByTheNextCheck)
{
    TableDir d;
    std::string path = d.table();
    host_table_path = path.c_str();
    auto bootfile = [] {
        host_entry *e = find_host_by_name("a");
        return std::string(e && e->bootfile ? e->bootfile->text : "(none)");
    };
    auto check = [] {
        testing::internal::CaptureStderr();
        file_watch_collect(server_file_watch());
        load_host_table(0);
        return testing::internal::GetCapturedStderr();
    };
    // Each version carries its own modification time, as edits seconds apart do.
    d.write("dir/bootptab", "a:ip=10.0.0.1:bf=one:\n", O_TRUNC, 1000);
    testing::internal::CaptureStderr();
    load_host_table(1);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(bootfile(), "one");
    EXPECT_EQ(check(), "");
    EXPECT_EQ(bootfile(), "one");

    d.write("dir/bootptab", "a:ip=10.0.0.1:bf=two:\n", O_TRUNC, 2000);
    check();
    EXPECT_EQ(bootfile(), "two") << "edit in place";

    d.write("elsewhere/next", "a:ip=10.0.0.1:bf=three:\n", O_TRUNC, 3000);
    ASSERT_EQ(rename(d.path("elsewhere/next").c_str(), path.c_str()), 0);
    check();
    EXPECT_EQ(bootfile(), "three") << "rename over the file";

    ASSERT_EQ(unlink(path.c_str()), 0);
    std::string missing = "stat on \"" + path + "\": No such file or directory";
    EXPECT_NE(check().find(missing), std::string::npos);
    EXPECT_NE(check().find(missing), std::string::npos) << "logged at every check";
    EXPECT_EQ(bootfile(), "three") << "the database stays";

    d.write("dir/bootptab", "a:ip=10.0.0.1:bf=four:\n", O_TRUNC, 4000);
    EXPECT_EQ(check(), "");
    EXPECT_EQ(bootfile(), "four") << "the file is back";
    d.write("dir/bootptab", "a:ip=10.0.0.1:bf=five:\n", O_TRUNC, 5000);
    check();
    EXPECT_EQ(bootfile(), "five") << "an edit after it came back";

    d.write("dir/bootptab", "a:ip=10.0.0.1:bf=same:\n", O_TRUNC, 5000);
    check();
    EXPECT_EQ(bootfile(), "five") << "the same modification time: not read, as before";
}

// Boot-file sizes found for one reply are found again for the next only
// while nothing has happened to the file or its directory.
TEST(BootFileCache, SizesFollowTheFiles)
{
    TableDir d;
    std::string kernel = d.path("dir/kernel"), own = d.path("dir/kernel.host1");
    auto next_reply = [](const std::string &path) {
        file_watch_collect(server_file_watch());
        return cached_public_size(path.c_str());
    };
    d.write("dir/kernel", std::string(1000, 'k'));
    EXPECT_EQ(next_reply(kernel), 1000);
    EXPECT_EQ(next_reply(own), -1);
    EXPECT_EQ(next_reply(kernel), 1000);
    d.write("dir/kernel", std::string(24, 'k'), O_APPEND);
    EXPECT_EQ(next_reply(kernel), 1024) << "grown";
    chmod(kernel.c_str(), 0600);
    EXPECT_EQ(next_reply(kernel), -1) << "no longer readable by others";
    chmod(kernel.c_str(), 0644);
    EXPECT_EQ(next_reply(kernel), 1024);
    d.write("dir/kernel.host1", "own");
    EXPECT_EQ(next_reply(own), 3) << "the host's own file appeared";
    unlink(kernel.c_str());
    EXPECT_EQ(next_reply(kernel), -1) << "removed";
    mkdir(kernel.c_str(), 0755);
    EXPECT_EQ(next_reply(kernel), -1) << "a directory";
}

} // namespace
