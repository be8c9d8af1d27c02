#include "platform/program/long_options.h"

#include "platform/program/kit_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const program_usage usage{"demo", "usage: demo [-v] [file]\n", "    -v                   be verbose\n"};

struct captured {
    std::string text;
    FILE *f;
    captured() : f(tmpfile()) {}
    ~captured() { fclose(f); }
    std::string read()
    {
        std::string s;
        rewind(f);
        for (int c; (c = fgetc(f)) != EOF;)
            s.push_back(static_cast<char>(c));
        return s;
    }
};

struct run_result {
    int status;
    std::vector<std::string> left;
    bool foreground;
    std::string out, err;
};

run_result run(std::vector<std::string> words)
{
    words.insert(words.begin(), "demo");
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    bool foreground = false;
    const long_flag flags[] = {{"foreground", "stay in the foreground", &foreground}};
    captured out, err;
    int status = take_long_options(argc, argv.data(), usage, flags, 1, out.f, err.f);
    run_result r{status, {}, foreground, out.read(), err.read()};
    for (int i = 1; i < argc; ++i)
        r.left.emplace_back(argv[i]);
    EXPECT_EQ(argv[argc], nullptr);
    return r;
}

TEST(LongOptions, HelpAndVersionWinWhereverTheyStand)
{
    for (auto words : std::vector<std::vector<std::string>>{
             {"--help"}, {"-v", "--bogus", "--help"}, {"file", "--help", "--version"}}) {
        run_result r = run(words);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("usage: demo [-v] [file]\n    -v", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--foreground"), std::string::npos);
        EXPECT_NE(r.out.find("--version"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    run_result v = run({"-v", "--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string("demo (netkit) ") + kit_version + "\n");
}

TEST(LongOptions, FlagsAreTakenOutAndTheRestKeepsItsOrder)
{
    run_result r = run({"-v", "--foreground", "file", "--", "--foreground", "--help-me"});
    EXPECT_EQ(r.status, long_options_proceed);
    EXPECT_TRUE(r.foreground);
    EXPECT_EQ(r.left, (std::vector<std::string>{"-v", "file", "--", "--foreground", "--help-me"}));

    run_result none = run({"-v", "file"});
    EXPECT_EQ(none.status, long_options_proceed);
    EXPECT_FALSE(none.foreground);
    EXPECT_EQ(none.left, (std::vector<std::string>{"-v", "file"}));
}

TEST(LongOptions, UnknownLongOptionGivesUsageOnErrorAndStatusOne)
{
    run_result r = run({"--forground"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("demo: unknown option '--forground'\nusage: demo", 0), 0u) << r.err;
}

TEST(LongOptions, HelpThatCannotBeWrittenFails)
{
    std::string name = "demo", help = "--help", version = "--version";
    for (std::string *word : {&help, &version}) {
        char *argv[] = {name.data(), word->data(), nullptr};
        int argc = 2;
        FILE *full = fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        EXPECT_EQ(take_long_options(argc, argv, usage, nullptr, 0, full, stderr), 1) << *word;
        fclose(full);
    }
}

} // namespace
