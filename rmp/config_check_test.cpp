#include "rmp/config_check.h"

#include "rmp/message_log.h"

#include <gtest/gtest.h>

using namespace rmp;

TEST(ConfigCheck, ProblemsLocatedForTheLogAndForTheCheck)
{
    const std::string text = "ParseConfig: line 12: no boot file (SYS)";
    EXPECT_EQ(LocatedAfter("/etc/rmploader.conf", 12, text),
              "ParseConfig: line 12: no boot file (SYS) (/etc/rmploader.conf:12)");
    EXPECT_EQ(LocatedBefore("conf", 12, text), "conf:12: ParseConfig: line 12: no boot file (SYS)");
    EXPECT_EQ(EchoLine("GetBootFiles: no boot files (/b)\n"), "rmploader: GetBootFiles: no boot files (/b)\n")
        << "one newline, the Part's own kept";
    EXPECT_EQ(EchoLine("x"), "rmploader: x\n");
}

TEST(ConfigCheck, Summary)
{
    ConfigReading r;
    r.path = "/etc/rmploader.conf";
    struct {
        int entries, refused, bootfiles;
        bool boot_any;
        const char *want;
    } cases[] = {
        {4, 2, 3, false, "/etc/rmploader.conf: 4 entries read, 2 refused (3 boot files in /usr/mdec/rmploader)"},
        {1, 0, 1, false, "/etc/rmploader.conf: 1 entry read, 0 refused (1 boot file in /usr/mdec/rmploader)"},
        {0, 0, 10, false, "/etc/rmploader.conf: 0 entries read, 0 refused (10 boot files in /usr/mdec/rmploader)"},
        {0, 0, 2, true, "boot-any mode: no configuration read (2 boot files in /usr/mdec/rmploader)"},
    };
    for (auto &c : cases) {
        r.entries = c.entries;
        r.refused = c.refused;
        EXPECT_EQ(CheckSummary(r, c.boot_any, c.bootfiles, "/usr/mdec/rmploader"), c.want);
    }
}
