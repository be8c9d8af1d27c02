#include "platform/program/pid_lock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct scratch_dir {
    std::string path;
    scratch_dir()
    {
        char tmpl[] = "/tmp/pidlock.XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~scratch_dir() { std::filesystem::remove_all(path); }
};

std::string contents(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PidLock, SecondHolderIsRefusedAndLearnsTheFirstPid)
{
    scratch_dir dir;
    std::string path = dir.path + "/demo.pid";
    pid_lock first;
    ASSERT_EQ(first.acquire(path.c_str()), pid_lock::outcome::locked);
    ASSERT_EQ(first.write_pid(4242), 0);
    EXPECT_EQ(contents(path), "4242\n");

    // Another instance is another open of the file (flock locks belong to
    // the open file, so a second open in this process conflicts too).
    pid_lock second;
    EXPECT_EQ(second.acquire(path.c_str()), pid_lock::outcome::held);
    EXPECT_EQ(second.holder(), 4242);
    EXPECT_EQ(second.held_text(), "already running as process 4242 (" + path + " is locked)");
    EXPECT_FALSE(second.held_by_us());
    EXPECT_EQ(contents(path), "4242\n");

    first.remove();
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_EQ(second.acquire(path.c_str()), pid_lock::outcome::locked);
}

TEST(PidLock, LockPassesToAForkedChildAndEndsWithIt)
{
    scratch_dir dir;
    std::string path = dir.path + "/demo.pid";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        pid_lock lock;
        if (lock.acquire(path.c_str()) != pid_lock::outcome::locked)
            _exit(2);
        pid_t grandchild = fork();  // the detach: the parent goes, the child keeps the lock
        if (grandchild != 0)
            _exit(0);
        lock.write_pid(getpid());
        char c = 'x';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    int status = 0;
    waitpid(child, &status, 0);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);

    pid_lock other;
    ASSERT_EQ(other.acquire(path.c_str()), pid_lock::outcome::held);
    pid_t daemon = other.holder();
    ASSERT_GT(daemon, 0);
    kill(daemon, SIGKILL);
    // A daemon that died without removing its file leaves it unlocked.
    for (int i = 0; i < 200 && other.acquire(path.c_str()) != pid_lock::outcome::locked; ++i)
        usleep(10000);
    EXPECT_TRUE(other.held_by_us());
}

TEST(PidLock, RefusesALinkOrSomethingElseThanAFile)
{
    scratch_dir dir;
    std::string target = dir.path + "/target";
    std::ofstream(target) << "precious\n";
    std::string link = dir.path + "/link.pid";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    std::string fifo = dir.path + "/fifo.pid";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string &p : {link, fifo, dir.path}) {
        pid_lock lock;
        EXPECT_EQ(lock.acquire(p.c_str()), pid_lock::outcome::failed) << p;
        EXPECT_NE(lock.error(), 0);
    }
    EXPECT_EQ(contents(target), "precious\n");
}

TEST(PidLock, RemoveLeavesAFileThatReplacedOurs)
{
    scratch_dir dir;
    std::string path = dir.path + "/demo.pid";
    pid_lock lock;
    ASSERT_EQ(lock.acquire(path.c_str()), pid_lock::outcome::locked);
    std::string moved = dir.path + "/old.pid";
    ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
    std::ofstream(path) << "77\n";
    lock.remove();
    EXPECT_EQ(contents(path), "77\n");
}

} // namespace
