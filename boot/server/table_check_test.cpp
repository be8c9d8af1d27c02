#include "boot/server/table_check.h"

#include "boot/server/host_database_test_support.h"
#include "platform/owners/owners.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A host table in a file of its own, removed with the fixture.
struct TableCheck : HostDatabaseTest {
    char path[32] = "/tmp/hostcfgd-check-XXXXXX";
    bool made = false;
    void write(const std::string &text)
    {
        unique_fd fd(made ? open(path, O_WRONLY | O_TRUNC) : mkstemp(path));
        made = true;
        ASSERT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void TearDown() override
    {
        unlink(path);
        HostDatabaseTest::TearDown();
    }

    // Runs the mode; what it wrote to its two streams.
    int run(table_output what, std::string *out, std::string *problems)
    {
        char *obuf = nullptr, *pbuf = nullptr;
        size_t olen = 0, plen = 0;
        file_owner o(open_memstream(&obuf, &olen)), p(open_memstream(&pbuf, &plen));
        testing::internal::CaptureStderr();
        int status = check_host_table(path, what, o.get(), p.get());
        logged = testing::internal::GetCapturedStderr();
        o.reset();
        p.reset();
        malloc_owner<char> ob(obuf), pb(pbuf);
        *out = std::string(obuf, olen);
        *problems = std::string(pbuf, plen);
        return status;
    }
    std::string logged;
};

TEST_F(TableCheck, ProblemsByLineThenTheSummaryAndTheStatus)
{
    write("# site\nok:ip=10.1.2.3:\nbad:ip=10.1.2.300:\n\nworse:bs=abc:\n");
    std::string out, problems;
    EXPECT_EQ(run(table_output::summary, &out, &problems), 1);
    std::string p = path;
    EXPECT_EQ(problems, p + ":3: in entry named \"bad\", symbol \"ip\": bad INET address\n" + p +
                            ":5: in entry named \"worse\", symbol \"bs\": bad value\n");
    EXPECT_EQ(out, p + ": 3 entries read, 2 refused\n");
    EXPECT_EQ(logged, "");

    write("ok:ip=10.1.2.3:\nalso:ip=10.1.2.4:\n");
    EXPECT_EQ(run(table_output::summary, &out, &problems), 0);
    EXPECT_EQ(out, std::string(path) + ": 2 entries read, 0 refused\n");
    EXPECT_EQ(problems, "");
}

TEST_F(TableCheck, DumpGoesToItsOwnStream)
{
    write("ok:ip=10.1.2.3:\nbad:ip=10.1.2.300:\n");
    std::string out, problems;
    EXPECT_EQ(run(table_output::dump, &out, &problems), 1);
    EXPECT_NE(out.find("# " + std::string(path) + ": dump of bootp server database."), std::string::npos) << out;
    EXPECT_NE(out.find("\nok:\\\n\t:ip=10.1.2.3:"), std::string::npos) << out;
    EXPECT_EQ(out.find("bad:"), std::string::npos);
    EXPECT_NE(problems.find(":2: in entry named \"bad\""), std::string::npos) << problems;
}

TEST_F(TableCheck, AFileThatCannotBeOpenedWritesNothing)
{
    std::string out, problems;
    std::strcpy(path, "/nonexistent/bootptab");
    EXPECT_EQ(run(table_output::summary, &out, &problems), 1);
    EXPECT_EQ(out + problems, "");
    EXPECT_NE(logged.find("error opening \"/nonexistent/bootptab\": No such file or directory"), std::string::npos)
        << logged;
}

} // namespace
