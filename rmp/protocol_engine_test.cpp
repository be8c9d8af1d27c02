#include "rmp/protocol_engine.h"

#include "rmp/test_engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <syslog.h>

using namespace rmp;
using namespace rmp::testing;

namespace {

class Engine : public ::testing::Test {
protected:
    RmpEngine eng;
    RmpFrame rc;
    const char *files[C_MAXFILE] = {"boot.bin", "diag.bin"};

    void SetUp() override
    {
        Capture::reset(eng);
        eng.MyHost = "bootsrv.lab.example";
    }
    void TearDown() override
    {
        DropAllConnections(eng);
        SetLogSink(nullptr);
    }
    // Hand one frame to the engine; the reply it sent, if any.
    Bytes handle(const Bytes &f)
    {
        size_t before = Capture::sent.size();
        load(rc, f);
        HandleFrame(eng, &rc, files);
        return Capture::sent.size() > before ? Capture::sent.back() : Bytes{};
    }
    int connections() const
    {
        int n = 0;
        for (RMPCONN *c = eng.RmpConns.get(); c != nullptr; c = c->next.get())
            n++;
        return n;
    }
    // Boot a file and return the session granted.
    uint16_t boot(const uint8_t *client, const std::string &name)
    {
        Bytes r = handle(boot_request(client, 0, 0, name));
        EXPECT_EQ(r.at(OFF_RETCODE), RMP_E_OKAY);
        return get16(&r.at(BRP_SESSION));
    }
};

// Fields every reply carries, whatever its type.
void expect_reply_header(const Bytes &r, const uint8_t *client, uint8_t type)
{
    ASSERT_GE(r.size(), 26u);
    EXPECT_EQ(std::memcmp(&r[OFF_DST], client, 6), 0) << "sent to the client";
    EXPECT_EQ(std::memcmp(&r[OFF_SRC], client, 6), 0) << "source left for the interface to fill";
    EXPECT_EQ(get16(&r[OFF_LEN]), r.size() - 14);
    EXPECT_EQ(r[OFF_DSAP], 0xF8);
    EXPECT_EQ(r[OFF_SSAP], 0xF8);
    EXPECT_EQ(get16(&r[OFF_CTRL]), 0x0300);
    EXPECT_EQ(get16(&r[OFF_DXSAP]), 0x0609);
    EXPECT_EQ(get16(&r[OFF_SXSAP]), 0x0608);
    EXPECT_EQ(r[OFF_TYPE], type);
}

std::string name_of(const Bytes &r)
{
    return std::string(r.begin() + BRP_FLNM, r.begin() + BRP_FLNM + r.at(BRP_FLNMSIZE));
}

} // namespace

TEST_F(Engine, ServerNameProbeAnswersHostNameCut)
{
    struct {
        const char *host, *expect;
    } cases[] = {
        {"bootsrv.lab.example", "bootsrv"},
        {"abcdefghijklmnopq", "abcdefghijklm"},
        {"abcdefghijklmnop.q", "abcdefghijklm"},
        {"plain", "plain"},
    };
    for (auto &c : cases) {
        eng.MyHost = c.host;
        Bytes r = handle(boot_request(CLIENT_A, 0, 0xFFFF, ""));
        expect_reply_header(r, CLIENT_A, RMP_BOOT_REPL);
        std::string expect = c.expect;
        EXPECT_EQ(r.size(), 35 + expect.size());
        EXPECT_EQ(r[OFF_RETCODE], RMP_E_OKAY);
        EXPECT_EQ(get32(&r[BRP_SEQNO]), 0u);
        EXPECT_EQ(get16(&r[BRP_SESSION]), 0);
        EXPECT_EQ(get16(&r[BRP_VERSION]), 2);
        EXPECT_EQ(name_of(r), expect);
    }
    EXPECT_EQ(connections(), 0);
    EXPECT_EQ(eng.SessionID, 0) << "probes do not use up session identifiers";
}

TEST_F(Engine, FileNameProbeByNumber)
{
    struct {
        uint32_t seq;
        uint8_t code;
        const char *name;
    } cases[] = {
        {1, RMP_E_OKAY, "boot.bin"},  {2, RMP_E_OKAY, "diag.bin"}, {3, RMP_E_NODFLT, ""},
        {11, RMP_E_NODFLT, ""},       {0x80000001u, RMP_E_NODFLT, ""}, {0xFFFFFFFFu, RMP_E_NODFLT, ""},
    };
    for (auto &c : cases) {
        Bytes r = handle(boot_request(CLIENT_A, c.seq, 0xFFFF, "ignored"));
        expect_reply_header(r, CLIENT_A, RMP_BOOT_REPL);
        EXPECT_EQ(r[OFF_RETCODE], c.code) << c.seq;
        EXPECT_EQ(get32(&r[BRP_SEQNO]), c.seq) << "sequence number echoed";
        EXPECT_EQ(get16(&r[BRP_SESSION]), 0);
        EXPECT_EQ(get16(&r[BRP_VERSION]), 2);
        EXPECT_EQ(name_of(r), c.name);
    }
    // Number 10 is the last one that can be asked for.
    const char *ten[C_MAXFILE] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    load(rc, boot_request(CLIENT_A, 10, 0xFFFF, ""));
    HandleFrame(eng, &rc, ten);
    EXPECT_EQ(name_of(Capture::sent.back()), "j");
    EXPECT_EQ(connections(), 0);
}

TEST_F(Engine, BootAnswerCodes)
{
    ScratchDir dir;
    dir.write("boot.bin", pattern(100));
    std::filesystem::create_symlink("diag.bin", dir.path / "diag.bin");   // a loop: cannot be opened
    files[2] = "gone.bin";
    struct {
        const char *asked;
        uint8_t code;
        const char *logged;
    } cases[] = {
        {"boot.bin", RMP_E_OKAY, "boot.bin (granted)"},
        {"/usr/lib/hp/boot.bin", RMP_E_OKAY, "boot.bin (granted)"},
        {"boot.bin/", RMP_E_NOFILE, " (denied)"},
        {"other.bin", RMP_E_NOFILE, "other.bin (denied)"},
        {"boot.bi", RMP_E_NOFILE, "boot.bi (denied)"},
        {"gone.bin", RMP_E_NOFILE, "gone.bin (denied)"},
        {"diag.bin", RMP_E_OPENFILE, "diag.bin (denied)"},
    };
    uint16_t session = 0;
    for (auto &c : cases) {
        DropAllConnections(eng);
        Capture::logs.clear();
        Bytes r = handle(boot_request(CLIENT_A, 0x1234, 0, c.asked));
        expect_reply_header(r, CLIENT_A, RMP_BOOT_REPL);
        EXPECT_EQ(r[OFF_RETCODE], c.code) << c.asked;
        EXPECT_EQ(get32(&r[BRP_SEQNO]), 0x1234u);
        EXPECT_EQ(get16(&r[BRP_SESSION]), ++session) << "every real request takes a session";
        EXPECT_EQ(get16(&r[BRP_VERSION]), 2);
        EXPECT_EQ(name_of(r), c.asked) << "the name as requested";
        EXPECT_TRUE(Capture::logged(std::string("08:00:09:0a:0b:0c: request to boot ") + c.logged)) << c.asked;
        EXPECT_EQ(connections(), c.code == RMP_E_OKAY ? 1 : 0) << c.asked;
    }
}

TEST_F(Engine, BootAnswerBusyWithoutDescriptors)
{
    ScratchDir dir;
    dir.write("boot.bin", pattern(10));
    struct rlimit old;
    getrlimit(RLIMIT_NOFILE, &old);
    struct rlimit none = {0, old.rlim_max};
    setrlimit(RLIMIT_NOFILE, &none);
    Bytes r = handle(boot_request(CLIENT_A, 0, 0, "boot.bin"));
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(r.at(OFF_RETCODE), RMP_E_BUSY);
    EXPECT_EQ(connections(), 0);
}

TEST_F(Engine, UnsentGrantKeepsNoConnection)
{
    ScratchDir dir;
    dir.write("boot.bin", pattern(10));
    Capture::fail_transmit = true;
    handle(boot_request(CLIENT_A, 0, 0, "boot.bin"));
    EXPECT_EQ(connections(), 0);
}

TEST_F(Engine, SessionIdentifiersSkipZero)
{
    ScratchDir dir;
    dir.write("boot.bin", pattern(10));
    struct {
        uint16_t last, next;
    } cases[] = {{0, 1}, {1, 2}, {0xFFFE, 0xFFFF}, {0xFFFF, 1}};
    for (auto &c : cases) {
        eng.SessionID = c.last;
        EXPECT_EQ(boot(CLIENT_A, "boot.bin"), c.next);
    }
}

TEST_F(Engine, SecondBootDropsTheOldConnection)
{
    ScratchDir dir;
    dir.write("boot.bin", pattern(3000));
    uint16_t first = boot(CLIENT_A, "boot.bin");
    boot(CLIENT_B, "boot.bin");
    uint16_t second = boot(CLIENT_A, "boot.bin");
    EXPECT_NE(first, second);
    EXPECT_TRUE(Capture::logged("08:00:09:0a:0b:0c: dropping existing connection"));
    EXPECT_EQ(connections(), 2);
    EXPECT_EQ(handle(read_request(CLIENT_A, 0, first, 10)).at(OFF_RETCODE), RMP_E_BADSID);
    EXPECT_EQ(handle(read_request(CLIENT_A, 0, second, 10)).at(OFF_RETCODE), RMP_E_OKAY);
}

TEST_F(Engine, ReadRepliesWalkTheFile)
{
    ScratchDir dir;
    Bytes file = pattern(3000);
    dir.write("boot.bin", file);
    uint16_t sid = boot(CLIENT_A, "/x/boot.bin");
    struct {
        uint32_t offset;
        uint16_t want;
        uint8_t code;
        size_t got;
    } cases[] = {
        {0, 1482, RMP_E_OKAY, 1482},      {1482, 4000, RMP_E_OKAY, 1482},   // capped at 1482
        {2964, 1482, RMP_E_OKAY, 36},     {2999, 10, RMP_E_OKAY, 1},        {3000, 1482, RMP_E_EOF, 0},
        {50000, 1, RMP_E_EOF, 0},         {7, 0, RMP_E_EOF, 0},
        {0x80000000u, 10, RMP_E_ABORT, 0},   // negative as a signed offset
    };
    for (auto &c : cases) {
        Bytes r = handle(read_request(CLIENT_A, c.offset, sid, c.want));
        expect_reply_header(r, CLIENT_A, RMP_READ_REPL);
        EXPECT_EQ(r[OFF_RETCODE], c.code) << c.offset;
        EXPECT_EQ(get32(&r[RRP_OFFSET]), c.offset);
        EXPECT_EQ(get16(&r[RRP_SESSION]), sid);
        ASSERT_EQ(r.size(), 32 + c.got) << c.offset;
        EXPECT_TRUE(std::equal(r.begin() + 32, r.end(), file.begin() + (c.got ? c.offset : 0)));
    }
    EXPECT_TRUE(Capture::logged("SendReadRepl: lseek: Invalid argument (08:00:09:0a:0b:0c)"));
    EXPECT_EQ(connections(), 1);

    // A file that cannot be read: code 3 and the system's reason.
    eng.RmpConns->bootfd.reset(open(".", O_RDONLY));
    EXPECT_EQ(handle(read_request(CLIENT_A, 0, sid, 10)).at(OFF_RETCODE), RMP_E_ABORT);
    EXPECT_TRUE(Capture::logged("SendReadRepl: read: Is a directory (08:00:09:0a:0b:0c)"));
}

TEST_F(Engine, ReadWithoutConnectionOrWithWrongSession)
{
    ScratchDir dir;
    dir.write("boot.bin", pattern(100));
    Bytes r = handle(read_request(CLIENT_A, 0, 1, 10));
    expect_reply_header(r, CLIENT_A, RMP_READ_REPL);
    EXPECT_EQ(r[OFF_RETCODE], RMP_E_ABORT);
    EXPECT_EQ(r.size(), 32u);
    EXPECT_TRUE(Capture::logged("SendReadRepl: no active connection (08:00:09:0a:0b:0c)"));
    EXPECT_EQ(connections(), 0);

    uint16_t sid = boot(CLIENT_A, "boot.bin");
    r = handle(read_request(CLIENT_A, 5, static_cast<uint16_t>(sid + 1), 10));
    EXPECT_EQ(r.at(OFF_RETCODE), RMP_E_BADSID);
    EXPECT_EQ(get16(&r.at(RRP_SESSION)), sid + 1) << "session echoed";
    EXPECT_EQ(r.size(), 32u);
    EXPECT_TRUE(Capture::logged("SendReadRepl: bad session id (08:00:09:0a:0b:0c)"));
    // The stray frame did not take over the connection.
    EXPECT_EQ(connections(), 1);
    EXPECT_EQ(handle(read_request(CLIENT_A, 5, sid, 10)).at(OFF_RETCODE), RMP_E_OKAY);
    EXPECT_EQ(handle(read_request(CLIENT_A, 5, static_cast<uint16_t>(sid + 1), 10)).at(OFF_RETCODE), RMP_E_BADSID);
}

TEST_F(Engine, BootComplete)
{
    ScratchDir dir;
    dir.write("boot.bin", pattern(100));
    uint16_t sid = boot(CLIENT_A, "boot.bin");
    EXPECT_TRUE(handle(boot_done(CLIENT_A, static_cast<uint16_t>(sid + 1))).empty());
    EXPECT_TRUE(Capture::logged("BootDone: bad session id (08:00:09:0a:0b:0c)"));
    EXPECT_EQ(connections(), 1);
    EXPECT_TRUE(handle(boot_done(CLIENT_A, sid)).empty());
    EXPECT_TRUE(Capture::logged("08:00:09:0a:0b:0c: boot complete"));
    EXPECT_EQ(connections(), 0);
    EXPECT_TRUE(handle(boot_done(CLIENT_A, sid)).empty());
    EXPECT_TRUE(Capture::logged("BootDone: no existing connection (08:00:09:0a:0b:0c)"));
}

TEST_F(Engine, FramesAClientMustNotSend)
{
    struct {
        uint8_t type;
        const char *text;
    } cases[] = {
        {RMP_BOOT_REPL, "08:00:09:0a:0b:0c: sent a boot reply"},
        {RMP_READ_REPL, "08:00:09:0a:0b:0c: sent a read reply"},
        {0, "08:00:09:0a:0b:0c: unknown packet type (0)"},
        {0x83, "08:00:09:0a:0b:0c: unknown packet type (131)"},
    };
    for (auto &c : cases) {
        EXPECT_TRUE(handle(request(CLIENT_A, c.type, 60)).empty());
        ASSERT_FALSE(Capture::logs.empty());
        EXPECT_EQ(Capture::logs.back(), std::make_pair(int(LOG_WARNING), std::string(c.text)));
    }
}

TEST_F(Engine, ShortFramesReadAsPadded)
{
    // A boot request cut inside its name: the missing bytes count as zero
    // padding, so the name matches nothing.
    ScratchDir dir;
    dir.write("boot.bin", pattern(100));
    Bytes f = boot_request(CLIENT_A, 0, 0, "boot.bin");
    f.resize(58);
    Bytes r = handle(f);
    EXPECT_EQ(r.at(OFF_RETCODE), RMP_E_NOFILE);
    EXPECT_EQ(r.at(BRP_FLNMSIZE), 8);
    // A read request without its size field reads nothing.
    uint16_t sid = boot(CLIENT_A, "boot.bin");
    Bytes rr = read_request(CLIENT_A, 0, sid, 100);
    rr.resize(32);
    EXPECT_EQ(handle(rr).at(OFF_RETCODE), RMP_E_EOF);
}

TEST_F(Engine, ConnectionsExpireAfterQuietPeriod)
{
    ScratchDir dir;
    dir.write("boot.bin", pattern(100));
    Capture::clock = {10000, 500};
    boot(CLIENT_A, "boot.bin");
    Capture::clock = {10300, 0};
    uint16_t sid_b = boot(CLIENT_B, "boot.bin");
    handle(read_request(CLIENT_B, 0, sid_b, 10));   // last frame sent to B: a read reply

    ExpireConnections(eng, {10600, 500});   // exactly 600 s after A's last frame
    EXPECT_EQ(connections(), 2);
    ExpireConnections(eng, {10600, 501});
    EXPECT_EQ(connections(), 1);
    EXPECT_TRUE(Capture::logged("08:00:09:0a:0b:0c: connection timed out (129)"));
    ExpireConnections(eng, {10901, 0});
    EXPECT_EQ(connections(), 0);
    EXPECT_TRUE(Capture::logged("08:00:09:11:22:33: connection timed out (130)"));
}
