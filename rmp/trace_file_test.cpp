#include "rmp/trace_file.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace rmp;
namespace fs = std::filesystem;

namespace {

// A scratch directory standing for /tmp; "victim" is a file of ours that
// whatever is planted at the trace path may lead to.
struct TraceDir : ::testing::Test {
    fs::path dir;
    fs::path trace;
    fs::path victim;

    void SetUp() override
    {
        char tmpl[] = "/tmp/rmp-trace-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        trace = dir / "rmploader.dbg";
        victim = dir / "victim";
        write(victim, "precious\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    static void write(const fs::path &p, const std::string &text) { std::ofstream(p) << text; }
    static std::string read(const fs::path &p)
    {
        std::ostringstream out;
        out << std::ifstream(p).rdbuf();
        return out.str();
    }
};

TEST_F(TraceDir, OwnRegularFileIsEmptiedAndWritten)
{
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "existing file" : "no file");
        if (exists)
            write(trace, "an old trace that is longer\n");
        else
            fs::remove(trace);
        file_owner fp = OpenTraceFile(trace.c_str());
        ASSERT_NE(fp, nullptr);
        std::fputs("new\n", fp.get());
        fp.reset();
        EXPECT_EQ(read(trace), "new\n");
        struct stat st;
        ASSERT_EQ(stat(trace.c_str(), &st), 0);
        if (!exists) {
            EXPECT_EQ(st.st_mode & 07777, 0644u);
        }
        EXPECT_EQ(read(victim), "precious\n");
    }
}

TEST_F(TraceDir, WhatOthersPlantedIsRefusedUntouched)
{
    int reader = -1;
    struct Case {
        const char *what;
        std::function<void()> plant;
        bool needs_root;
    } cases[] = {
        {"link to a file", [&] { fs::create_symlink(victim, trace); }, false},
        {"link to nothing", [&] { fs::create_symlink(dir / "made", trace); }, false},
        {"FIFO nobody reads", [&] { ASSERT_EQ(mkfifo(trace.c_str(), 0666), 0); }, false},
        {"FIFO with a reader",
         [&] {
             ASSERT_EQ(mkfifo(trace.c_str(), 0666), 0);
             reader = open(trace.c_str(), O_RDONLY | O_NONBLOCK);
             ASSERT_GE(reader, 0);
         },
         false},
        {"directory", [&] { fs::create_directory(trace); }, false},
        {"second name of a file", [&] { fs::create_hard_link(victim, trace); }, false},
        {"another user's file",
         [&] {
             write(trace, "theirs\n");
             ASSERT_EQ(chown(trace.c_str(), 1234, 1234), 0);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && geteuid() != 0)
            continue;
        fs::remove_all(trace);
        c.plant();
        struct stat before;
        ASSERT_EQ(lstat(trace.c_str(), &before), 0);

        // A FIFO nobody reads would hold a blocking open for good: the
        // alarm ends the test instead.
        alarm(5);
        EXPECT_EQ(OpenTraceFile(trace.c_str()), nullptr);
        alarm(0);

        struct stat after;
        ASSERT_EQ(lstat(trace.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(read(victim), "precious\n");
        EXPECT_FALSE(fs::exists(dir / "made"));
        if (reader >= 0) {
            char byte;
            EXPECT_EQ(::read(reader, &byte, 1), 0) << "the FIFO got data";
            close(reader);
            reader = -1;
        }
    }
}

} // namespace
