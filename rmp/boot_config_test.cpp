#include "rmp/boot_config.h"

#include "rmp/test_frames.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <syslog.h>

using namespace rmp;
using namespace rmp::testing;

namespace {

struct Config : ::testing::Test {
    BootFileList files;
    ClientTable clients;

    void TearDown() override
    {
        clients.reset();
        FreeBootFiles(files);
        SetLogSink(nullptr);
    }
    ConfigReading reading;
    void SetUp() override
    {
        LogCapture::reset();
        const char *names[] = {"SYSBOOT", "SYSBCKUP", "diag.1", "a", "b", "c", "d", "e", "f", "g"};
        for (const char *n : names)
            files.names[files.count++] = strdup(n);
        reading.path = "/etc/rmploader.conf";
    }
    void parse(const std::string &text)
    {
        clients.reset();
        FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
        ASSERT_EQ(ParseConfigStream(fp, files, clients, reading), 1);
        std::fclose(fp);
    }
    // Names offered to the client at addr, "-" if it has no entry.
    std::string offered(const uint8_t *addr) const
    {
        const CLIENT *c = FindClient(clients.get(), addr);
        if (c == nullptr)
            return "-";
        std::string out;
        for (const char *f : c->files)
            if (f != nullptr) {
                if (!out.empty())
                    out += ' ';
                out += f;
            }
        return out;
    }
};

} // namespace

TEST(ConfigAddress, Forms)
{
    struct {
        const char *text;
        bool ok;
        uint8_t addr[6];
    } cases[] = {
        {"08:00:09:0a:0b:0c", true, {8, 0, 9, 10, 11, 12}},
        {"8:0:9:a:b:c", true, {8, 0, 9, 10, 11, 12}},
        {"08:00:09:0A:Bb:fF", true, {8, 0, 9, 10, 0xbb, 0xff}},
        {"8::9:a:b:", true, {8, 0, 9, 10, 11, 0}},
        {"08:00:09:0a:0b:0c:0d", false, {}},
        {"08:00:09:0a:0b", false, {}},
        {"08:000:09:0a:0b:0c", false, {}},
        {"08:00:09:0a:0b:0g", false, {}},
        {"08-00-09-0a-0b-0c", false, {}},
        {"", false, {}},
    };
    for (auto &c : cases) {
        uint8_t addr[6] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
        EXPECT_EQ(ParseAddr(c.text, addr), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(std::memcmp(addr, c.addr, 6), 0) << c.text;
        }
    }
}

TEST_F(Config, LinesGiveClientsTheirFiles)
{
    parse("# comment line\n"
          "\n"
          "08:00:09:0a:0b:0c SYSBOOT,SYSBCKUP   # two names, a comma between\n"
          "8:0:9:11:22:33\n"
          "   \t \n"
          "08:00:09:00:00:01 ,diag.1 , SYSBOOT\t\n"
          "08:00:09:00:00:02 nosuch\n"
          "08:00:09:00:00:03 # diag.1\n"
          "08:00:09:00:00:04 SYSBOOT\n"
          "08:00:09:00:00:04 diag.1\n");
    EXPECT_EQ(offered(CLIENT_A), "SYSBOOT SYSBCKUP");
    EXPECT_EQ(offered(CLIENT_B), "SYSBOOT SYSBCKUP diag.1 a b c d e f g") << "no names: every boot file";
    const uint8_t one[6] = {8, 0, 9, 0, 0, 1}, two[6] = {8, 0, 9, 0, 0, 2}, three[6] = {8, 0, 9, 0, 0, 3},
                  four[6] = {8, 0, 9, 0, 0, 4};
    EXPECT_EQ(offered(one), "diag.1 SYSBOOT");
    EXPECT_EQ(offered(two), "-") << "only unknown names: no entry";
    EXPECT_EQ(offered(three), "SYSBOOT SYSBCKUP diag.1 a b c d e f g") << "'#' ends the line";
    EXPECT_EQ(offered(four), "diag.1") << "the later line wins";
    EXPECT_TRUE(LogCapture::logged("ParseConfig: line 7: no boot file (nosuch) (/etc/rmploader.conf:7)"));
    EXPECT_EQ(LogCapture::logs.size(), 1u);
}

TEST_F(Config, OfferedFilesFollowTheMode)
{
    parse("08:00:09:0a:0b:0c SYSBCKUP\n");
    FileList all = files.names;
    // Boot-any mode offers every boot file, to configured clients too.
    EXPECT_EQ(OfferedFiles(true, files, clients.get(), CLIENT_A), all);
    EXPECT_EQ(OfferedFiles(true, files, clients.get(), CLIENT_B), all);
    FileList own = OfferedFiles(false, files, clients.get(), CLIENT_A);
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own[0], "SYSBCKUP");
    EXPECT_EQ(own[1], nullptr);
    EXPECT_EQ(OfferedFiles(false, files, clients.get(), CLIENT_B), nullptr) << "not in the table";
}

TEST_F(Config, BadLinesAreLoggedAndSkipped)
{
    parse("08:00:09:0a:0b:0c:0d SYSBOOT\n"
          "08:00:09:0a:0b:ccc SYSBOOT\n"
          "boot SYSBOOT\n"
          "08:00:09:0a:0b:0c SYSBOOT sysBOOT a b c d e f g SYSBCKUP diag.1 a\n");
    EXPECT_TRUE(LogCapture::logged("ParseConfig: line 1: can't parse <08:00:09:0a:0b:0c:0d> (/etc/rmploader.conf:1)"));
    EXPECT_TRUE(LogCapture::logged("ParseConfig: line 2: can't parse <08:00:09:0a:0b:ccc> (/etc/rmploader.conf:2)"));
    EXPECT_TRUE(LogCapture::logged("ParseConfig: line 3: can't parse <boot> (/etc/rmploader.conf:3)"));
    EXPECT_TRUE(LogCapture::logged("ParseConfig: line 4: no boot file (sysBOOT) (/etc/rmploader.conf:4)")) << "names are case-sensitive";
    EXPECT_TRUE(LogCapture::logged("ParseConfig: line 4: too many boot files (a) (/etc/rmploader.conf:4)"));
    for (auto &l : LogCapture::logs)
        EXPECT_EQ(l.first, LOG_ERR) << l.second;
    EXPECT_EQ(offered(CLIENT_A), "SYSBOOT a b c d e f g SYSBCKUP diag.1");
    EXPECT_EQ(clients->next, nullptr);
}

TEST_F(Config, LongLinesAreReadInPieces)
{
    // A line is read 1023 characters at a time; the rest counts as the next line.
    std::string text = "08:00:09:0a:0b:0c" + std::string(1006, ' ') + "SYSBOOT\n";
    parse(text);
    EXPECT_EQ(offered(CLIENT_A), "SYSBOOT SYSBCKUP diag.1 a b c d e f g");
    EXPECT_TRUE(LogCapture::logged("ParseConfig: line 2: can't parse <SYSBOOT> (/etc/rmploader.conf:2)"));
}

TEST_F(Config, EntriesCountedAndEveryProblemReportedWithItsLine)
{
    static std::vector<std::pair<int, std::string>> reported;
    reported.clear();
    reading.report = [](const ConfigReading &r, int line, const std::string &text) {
        EXPECT_EQ(r.path, "/etc/rmploader.conf");
        reported.emplace_back(line, text);
    };
    parse("# not an entry\n"
          "08:00:09:0a:0b:0c SYSBOOT\n"
          "08:00:09:0a:0b:0c:0d SYSBOOT\n"      // seven groups: refused
          "08:00:09:0a:0b:zz\n"                 // not hexadecimal: refused
          "8:0:9:1:2:3 nosuch\n"                // no known name: refused
          "\n"
          "8:0:9:1:2:4 SYSBOOT nosuch\n");      // taken, one name refused
    EXPECT_EQ(reading.entries, 5);
    EXPECT_EQ(reading.refused, 3);
    EXPECT_EQ(reading.problems, 4);
    EXPECT_EQ(reported, (std::vector<std::pair<int, std::string>>{
                            {3, "ParseConfig: line 3: can't parse <08:00:09:0a:0b:0c:0d>"},
                            {4, "ParseConfig: line 4: can't parse <08:00:09:0a:0b:zz>"},
                            {5, "ParseConfig: line 5: no boot file (nosuch)"},
                            {7, "ParseConfig: line 7: no boot file (nosuch)"},
                        }));
    EXPECT_TRUE(LogCapture::logs.empty()) << "the report has them all";
}

TEST_F(Config, FilesThatCannotBeRead)
{
    ScratchDir dir;
    mkdir("adir", 0755);
    for (const char *path : {"/nonexistent/rmploader.conf", "adir"}) {
        LogCapture::logs.clear();
        parse("08:00:09:0a:0b:0c\n");
        reading.path = path;
        EXPECT_EQ(ParseConfig(files, clients, reading), 0) << path;
        EXPECT_TRUE(LogCapture::logged(std::string("ParseConfig: can't open config file (") + path + ")")) << path;
        EXPECT_EQ(clients, nullptr) << "the table read before is gone";
    }
}

TEST_F(Config, BootDirectoryScan)
{
    ScratchDir dir;
    BootFileList list;
    EXPECT_EQ(GetBootFiles(list, "/usr/mdec/rmploader"), 0);
    EXPECT_TRUE(LogCapture::logged("GetBootFiles: no boot files (/usr/mdec/rmploader)\n"));

    for (int i = 0; i < 11; i++)
        dir.write(std::string(1, 'f').append(std::to_string(i)), {1});
    mkdir((dir.path / "subdir").c_str(), 0755);
    std::filesystem::create_symlink("subdir", dir.path / "dirlink");
    std::filesystem::remove(dir.path / "f9");
    std::filesystem::remove(dir.path / "f10");
    std::filesystem::create_symlink("f0", dir.path / "link");   // followed: a regular file
    LogCapture::logs.clear();
    EXPECT_EQ(GetBootFiles(list, "/usr/mdec/rmploader"), 10);
    EXPECT_TRUE(LogCapture::logs.empty()) << "ten files exactly: nothing ignored";
    EXPECT_EQ(list.ignored, 0);
    std::vector<std::string> names(list.names, list.names + list.count);
    EXPECT_EQ(std::count(names.begin(), names.end(), "link"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "subdir"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "dirlink"), 0);

    dir.write("f10", {1});
    LogCapture::logs.clear();
    EXPECT_EQ(GetBootFiles(list, "/usr/mdec/rmploader"), 10);
    int ignored = 0;
    for (auto &l : LogCapture::logs)
        ignored += l.second.rfind("GetBootFiles: too many boot files (", 0) == 0;
    EXPECT_EQ(ignored, 1);
    EXPECT_EQ(list.ignored, 1);
    EXPECT_EQ(LogCapture::logs.size(), 1u);
    FreeBootFiles(list);
}
