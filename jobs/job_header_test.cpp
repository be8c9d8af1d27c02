#include "jobs/job_header.h"

#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/owners/owners.h"

namespace {

job_header parse(const std::string &text) { return parse_job_header(text.data(), text.size()); }

TEST(JobHeader, FormatIsTheSubmittersOne)
{
    EXPECT_EQ(job_header_format(), "#!/bin/sh\n# spoolexec uid=%ld gid=%ld\n# mail %32s %d");
}

TEST(JobHeader, Parse)
{
    const std::string name32(32, 'm');
    struct {
        std::string text;
        int items;
        long uid, gid;
        std::string mail;
        int send_mail;
    } cases[] = {
        {"#!/bin/sh\n# spoolexec uid=3001 gid=3000\n# mail alice 1\necho hi\n", 4, 3001, 3000, "alice", 1},
        // Blanks of the format match any run of white space, or none.
        {"#!/bin/sh# spoolexec\tuid=+5   gid=6\r\n\n#mail bob\t0", 4, 5, 6, "bob", 0},
        {"#!/bin/sh\n#spoolexecuid=-7gid=8#mail x-y 2", 4, -7, 8, "x-y", 2},
        {"#!/bin/sh\n# spoolexec uid=1 gid=2\n# mail " + name32 + " 1", 4, 1, 2, name32, 1},
        // A 33rd character is left for the flag.
        {"#!/bin/sh\n# spoolexec uid=1 gid=2\n# mail " + name32 + "7", 4, 1, 2, name32, 7},
        // Numbers beyond their type are clamped.
        {"#!/bin/sh\n# spoolexec uid=99999999999999999999999 gid=-99999999999999999999999\n# mail m 99999999999",
         4, LONG_MAX, LONG_MIN, "m", INT_MAX},
        // Cut short, item by item.
        {"#!/bin/sh\n# spoolexec uid=1 gid=2\n# mail alice", 3, 1, 2, "alice", 0},
        {"#!/bin/sh\n# spoolexec uid=1 gid=2\n# mail alice x", 3, 1, 2, "alice", 0},
        {"#!/bin/sh\n# spoolexec uid=1 gid=2\n# mail ", 2, 1, 2, "", 0},
        {"#!/bin/sh\n# spoolexec uid=1 gid=2\n# post alice 1", 2, 1, 2, "", 0},
        {"#!/bin/sh\n# spoolexec uid=1 gid=\n# mail alice 1", 1, 1, 0, "", 0},
        {"#!/bin/sh\n# spoolexec uid=12x gid=2\n# mail alice 1", 1, 12, 0, "", 0},
        {"#!/bin/sh\n# spoolexec uid=- gid=2\n# mail alice 1", 0, 0, 0, "", 0},
        {"#!/bin/bash\n# spoolexec uid=1 gid=2\n# mail alice 1", 0, 0, 0, "", 0},
        {"# spoolexec uid=1 gid=2\n# mail alice 1", 0, 0, 0, "", 0},
        {"", 0, 0, 0, "", 0},
    };
    for (const auto &c : cases) {
        job_header h = parse(c.text);
        EXPECT_EQ(h.items, c.items) << c.text;
        EXPECT_EQ(h.uid, c.uid) << c.text;
        EXPECT_EQ(h.gid, c.gid) << c.text;
        EXPECT_EQ(h.mail_name, c.mail) << c.text;
        EXPECT_EQ(h.send_mail, c.send_mail) << c.text;
    }
}

TEST(JobHeader, EmbeddedNulEndsTheMailName)
{
    const char text[] = "#!/bin/sh\n# spoolexec uid=1 gid=2\n# mail al\0ce 1";
    job_header h = parse_job_header(text, sizeof text - 1);
    // A NUL is not white space: it is part of the name, which as a C string
    // (the mailer's argument) ends there.
    EXPECT_EQ(h.items, 4);
    EXPECT_STREQ(h.mail_name, "al");
}

TEST(JobHeader, StreamReadsOnlyTheHeader)
{
    const char text[] = "#!/bin/sh\n# spoolexec uid=1 gid=2\n# mail alice 0\necho out\n";
    file_owner f(fmemopen(const_cast<char *>(text), sizeof text - 1, "r"));
    ASSERT_NE(f, nullptr);
    job_header h = parse_job_header(f.get());
    EXPECT_EQ(h.items, 4);
    char rest[32] = {};
    ASSERT_NE(fgets(rest, sizeof rest, f.get()), nullptr);
    EXPECT_STREQ(rest, "echo out\n"); // the line end after the flag was the look-ahead
}

TEST(JobHeader, ChecksAndTheirMessages)
{
    const char *job = "a0000101c6a1e0";
    struct {
        std::string text;
        uid_t uid;
        gid_t gid;
        header_verdict verdict;
        std::string message;
    } cases[] = {
        {"#!/bin/sh\n# spoolexec uid=3001 gid=3000\n# mail alice 0\n", 3001, 3000, header_ok, ""},
        {"#!/bin/sh\n# spoolexec uid=3001 gid=3000\n# mail alice\n", 3001, 3000, header_wrong_format,
         "File a0000101c6a1e0 is in wrong format - aborting"},
        {"junk", 3001, 3000, header_wrong_format, "File a0000101c6a1e0 is in wrong format - aborting"},
        {"#!/bin/sh\n# spoolexec uid=3001 gid=3000\n# mail -oQ/tmp 1\n", 3001, 3000,
         header_illegal_mail_name, "Illegal mail name -oQ/tmp in a0000101c6a1e0"},
        // The mail name is checked before the ids.
        {"#!/bin/sh\n# spoolexec uid=0 gid=0\n# mail -x 1\n", 3001, 3000, header_illegal_mail_name,
         "Illegal mail name -x in a0000101c6a1e0"},
        {"#!/bin/sh\n# spoolexec uid=0 gid=3000\n# mail root 1\n", 3001, 3000, header_uid_mismatch,
         "Job a0000101c6a1e0 - userid 0 does not match file uid 3001"},
        {"#!/bin/sh\n# spoolexec uid=-1 gid=3000\n# mail root 1\n", 4294967295u, 3000, header_uid_mismatch,
         "Job a0000101c6a1e0 - userid -1 does not match file uid 4294967295"},
        {"#!/bin/sh\n# spoolexec uid=3001 gid=0\n# mail alice 1\n", 3001, 3000, header_gid_mismatch,
         "Job a0000101c6a1e0 - groupid 0 does not match file gid 3000"},
    };
    for (const auto &c : cases) {
        job_header h = parse(c.text);
        header_verdict v = check_job_header(h, c.uid, c.gid);
        EXPECT_EQ(v, c.verdict) << c.text;
        EXPECT_EQ(header_refusal_text(v, h, job, c.uid, c.gid), c.message) << c.text;
    }
}

} // namespace
