#include "jobs/spool_rules.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

TEST(JobName, Scan)
{
    struct {
        const char *name;
        bool ok;
        char queue;
        unsigned long number;
        int64_t run_time;
    } cases[] = {
        {"a0000101c6a1e0", true, 'a', 0x00001, int64_t{0x01c6a1e0} * 60},
        {"Zfffffffffffff", true, 'Z', 0xfffff, int64_t{0xffffffff} * 60},
        {"b000010000000", true, 'b', 1, 0},           // short run time still scans
        {"c00001", false, 0, 0, 0},                   // no run time
        {"c", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {".lockfile", false, 0, 0, 0},
        {"cxyz0101c6a1e0", false, 0, 0, 0},           // job number not hexadecimal
        {"d00001-0000001", true, 'd', 1, int64_t{0xffffffff} * 60},
        {"e0000100000010junk", true, 'e', 1, 0x10 * 60},
    };
    for (const auto &c : cases) {
        job_name job{};
        ASSERT_EQ(parse_job_name(c.name, &job), c.ok) << c.name;
        if (!c.ok)
            continue;
        EXPECT_EQ(job.queue, c.queue) << c.name;
        EXPECT_EQ(job.number, c.number) << c.name;
        EXPECT_EQ(job.run_time, c.run_time) << c.name;
    }
}

TEST(JobName, LateRunTimeDoesNotWrapIntoThePast)
{
    // 0x3000000 minutes lies in 2065; as a 32-bit count of seconds it would
    // have wrapped to a negative time and the job would run at once.
    job_name job{};
    ASSERT_TRUE(parse_job_name("a0000103000000", &job));
    EXPECT_EQ(job.run_time, int64_t{0x3000000} * 60);
    EXPECT_EQ(classify_entry("a0000103000000", S_IFREG | 0700, 1800000000, &job), entry_skip);
}

TEST(JobName, QueueNiceIncrement)
{
    struct { char queue; int nice; } cases[] = {
        {'a', 0}, {'A', 0}, {'b', 1}, {'B', 1}, {'c', 2}, {'z', 25}, {'Z', 25}, {'=', 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(queue_nice_increment(c.queue), c.nice) << c.queue;
}

TEST(ScanRules, ClassifyEntry)
{
    // Run time 0x1c6a1e0 minutes; "now" is given in seconds around it.
    const int64_t at = int64_t{0x01c6a1e0} * 60;
    struct {
        const char *name;
        mode_t mode;
        int64_t now;
        entry_action action;
    } cases[] = {
        {"a0000101c6a1e0", S_IFREG | 0700, at, entry_start},        // due exactly now
        {"a0000101c6a1e0", S_IFREG | 0700, at - 1, entry_skip},     // not yet due
        {"c0000101c6a1e0", S_IFREG | 0100, at + 60, entry_start},   // execute bit alone
        {"B0000101c6a1e0", S_IFREG | 0700, at, entry_batch},
        {"10000101c6a1e0", S_IFREG | 0700, at, entry_skip},         // neither kind of queue
        {"a0000101c6a1e0", S_IFREG | 0600, at, entry_skip},         // started, not yet past
        {"a0000101c6a1e0", S_IFREG | 0400, at + 1, entry_remove},   // started, past
        {"B0000101c6a1e0", S_IFREG | 0644, at + 1, entry_remove},
        {"a0000101c6a1e0", S_IFREG | 0200, at + 1, entry_skip},     // neither read nor execute
        {"a0000101c6a1e0", S_IFREG | 0400, at - 120, entry_skip},   // future, not started
        {"a0000101c6a1e0", S_IFDIR | 0700, at, entry_skip},
        {"a0000101c6a1e0", S_IFIFO | 0400, at + 1, entry_skip},
        {"a00001", S_IFREG | 0700, at, entry_skip},
        {"..", S_IFDIR | 0755, at, entry_skip},
    };
    for (const auto &c : cases) {
        job_name job{};
        EXPECT_EQ(classify_entry(c.name, c.mode, c.now, &job), c.action)
            << c.name << " mode " << std::oct << c.mode << std::dec << " now " << c.now;
    }
}

TEST(ScanRules, JobNotYetDueNeedsNoStatus)
{
    // The scan reads no status for such a job: no mode may make it act.
    job_name job{};
    ASSERT_TRUE(parse_job_name("a0000101c6a1e0", &job));
    const int64_t at = job.run_time;
    EXPECT_TRUE(job_may_need_action(job, at));
    EXPECT_TRUE(job_may_need_action(job, at + 1));
    ASSERT_FALSE(job_may_need_action(job, at - 1));
    for (char queue : {'a', 'Z', '1'}) {
        job.queue = queue;
        for (mode_t type : {S_IFREG, S_IFDIR, S_IFLNK})
            for (mode_t perm = 0; perm <= 0777; perm++)
                ASSERT_EQ(classify_job(job, type | perm, at - 1), entry_skip) << queue << perm;
    }
}

struct stat file_status(mode_t mode, uid_t uid, gid_t gid, nlink_t nlink, ino_t ino = 7,
                        off_t size = 100)
{
    struct stat st {};
    st.st_mode = mode;
    st.st_uid = uid;
    st.st_gid = gid;
    st.st_nlink = nlink;
    st.st_dev = 3;
    st.st_ino = ino;
    st.st_size = size;
    return st;
}

TEST(JobFile, MarkedStartedOnlyWhenItIsTheJobsOwnFile)
{
    struct { struct stat opened; bool may; } cases[] = {
        {file_status(S_IFREG | 0700, 3001, 3000, 1), true},
        {file_status(S_IFREG | 0100, 3001, 3000, 1), true},
        // Its only link is the job's name: the job's own file, whatever its mode.
        {file_status(S_IFREG | 04755, 3001, 3000, 1), true},
        // A second link, here to a root-owned set-user-id program.
        {file_status(S_IFREG | 04755, 3001, 3000, 2), false},
        {file_status(S_IFREG | 0700, 3001, 3000, 2), false},
        {file_status(S_IFREG | 0700, 3001, 3000, 0), false},
        {file_status(S_IFREG | 0700, 0, 3000, 1), false},      // another owner
        {file_status(S_IFREG | 0700, 3001, 0, 1), false},      // another group
        {file_status(S_IFIFO | 0700, 3001, 3000, 1), false},
        {file_status(S_IFCHR | 0700, 3001, 3000, 1), false},
        {file_status(S_IFDIR | 0700, 3001, 3000, 1), false},
        {file_status(S_IFLNK | 0777, 3001, 3000, 1), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(may_mark_started(c.opened, 3001, 3000), c.may)
            << std::oct << c.opened.st_mode << std::dec << " uid " << c.opened.st_uid << " gid "
            << c.opened.st_gid << " links " << c.opened.st_nlink;
        // A file left unmarked is refused before it runs, even when its name
        // still leads to it (a file without links has no name to lead to it).
        if (!c.may && c.opened.st_nlink > 0) {
            EXPECT_NE(check_job_file(c.opened, c.opened, 3001, 3000), job_file_ok)
                << std::oct << c.opened.st_mode << std::dec << " uid " << c.opened.st_uid;
        }
    }
}

TEST(JobFile, Checks)
{
    const struct stat job = file_status(S_IFREG | 0400, 3001, 3000, 1);
    const struct stat linked = file_status(S_IFREG | 0700, 3001, 3000, 2);
    struct { const char *what; struct stat opened, named; job_file_verdict verdict; } cases[] = {
        {"job", job, job, job_file_ok},
        {"symbolic link", job, file_status(S_IFLNK | 0777, 3001, 3000, 1), job_file_symlink},
        {"link before other faults", linked, file_status(S_IFLNK | 0777, 0, 0, 1, 8),
         job_file_symlink},
        {"other inode", job, file_status(S_IFREG | 0400, 3001, 3000, 1, 8), job_file_changed},
        {"other size", job, file_status(S_IFREG | 0400, 3001, 3000, 1, 7, 101), job_file_changed},
        {"other owner named", job, file_status(S_IFREG | 0400, 0, 3000, 1), job_file_changed},
        {"other group named", job, file_status(S_IFREG | 0400, 3001, 0, 1), job_file_changed},
        {"opened of another owner than scanned", file_status(S_IFREG | 0400, 0, 3000, 1),
         file_status(S_IFREG | 0400, 0, 3000, 1), job_file_changed},
        {"opened of another group than scanned", file_status(S_IFREG | 0400, 3001, 0, 1),
         file_status(S_IFREG | 0400, 3001, 0, 1), job_file_changed},
        {"fifo", file_status(S_IFIFO | 0600, 3001, 3000, 1),
         file_status(S_IFIFO | 0600, 3001, 3000, 1), job_file_changed},
        {"two links", linked, linked, job_file_linked},
        {"changed before linked", linked, file_status(S_IFREG | 0700, 3001, 3000, 2, 8),
         job_file_changed},
    };
    for (const auto &c : cases)
        EXPECT_EQ(check_job_file(c.opened, c.named, 3001, 3000), c.verdict) << c.what;
}

TEST(BatchChoice, FirstNameInByteOrderWins)
{
    batch_choice choice;
    EXPECT_EQ(choice.found, 0);
    EXPECT_STREQ(choice.candidate, "Z2345678901234");

    // After the initial candidate: never chosen.
    EXPECT_FALSE(batch_consider(&choice, "Z2345678901235", 10, 20));
    EXPECT_FALSE(batch_consider(&choice, "Z2345678901234", 10, 20));
    EXPECT_EQ(choice.found, 0);

    EXPECT_TRUE(batch_consider(&choice, "C0000201c6a1e0", 10, 20));
    EXPECT_TRUE(batch_consider(&choice, "B0000301c6a1e0", 11, 21));
    EXPECT_FALSE(batch_consider(&choice, "C0000101c6a1e0", 12, 22));
    EXPECT_FALSE(batch_consider(&choice, "B0000301c6a1e0", 13, 23));
    EXPECT_STREQ(choice.candidate, "B0000301c6a1e0");
    EXPECT_EQ(choice.uid, 11u);
    EXPECT_EQ(choice.gid, 21u);
    EXPECT_EQ(choice.found, 1);

    // Upper case sorts before lower case and digits before both, byte-wise.
    EXPECT_TRUE(batch_consider(&choice, "A", 1, 1));
    EXPECT_STREQ(choice.candidate, "A");
}

TEST(BatchChoice, OverlongNameIsNotTakenForAnother)
{
    // Cut to 14 characters it would name a different file.
    batch_choice choice;
    EXPECT_FALSE(batch_consider(&choice, "A0000101c6a1e0x", 10, 20));
    EXPECT_EQ(choice.found, 0);
    EXPECT_STREQ(choice.candidate, "Z2345678901234");
}

TEST(BatchThreshold, OptionOrProcessorCount)
{
    struct { double load_avg; int ncpu; double threshold; } cases[] = {
        {-1.0, 4, 6.0}, {0.0, 4, 6.0}, {-3.0, 1, 1.5}, {-1.0, 0, 1.5}, {-1.0, -1, 1.5},
        {0.25, 4, 0.25}, {12.0, 0, 12.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(batch_threshold(c.load_avg, c.ncpu), c.threshold)
            << c.load_avg << " " << c.ncpu;
}

TEST(BatchThreshold, LoadOption)
{
    // Values not above 0 scan too: they stand for the default threshold.
    struct { const char *arg; double value; } taken[] = {
        {"2.5", 2.5}, {" 3", 3.0}, {"0", 0.0}, {"-1", -1.0}, {"1e2", 100.0}, {"0x1p1", 2.0},
    };
    for (const auto &c : taken) {
        double v = -7;
        EXPECT_TRUE(parse_load_option(c.arg, &v)) << c.arg;
        EXPECT_DOUBLE_EQ(v, c.value) << c.arg;
    }
    // Garbled, trailing junk, not finite, beyond a double.
    for (const char *arg : {"high", "", " ", " 3x", "2.5 ", "1,5", "nan", "inf", "-infinity",
                            "1e999", "1e-400"}) {
        double v = -7;
        EXPECT_FALSE(parse_load_option(arg, &v)) << arg;
        EXPECT_EQ(v, -7) << arg;
    }
}

} // namespace
