#include "rmp/frame_trace.h"

#include "rmp/protocol_engine.h"
#include "rmp/test_engine.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

using namespace rmp;
using namespace rmp::testing;

namespace {

std::string trace(const Bytes &f, TraceDirection dir, time_t sec = 3723, suseconds_t usec = 4567)
{
    RmpFrame rc;
    load(rc, f);
    rc.tstamp = {sec, usec};
    char *text = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&text, &len);
    TraceFrame(fp, "eth0", &rc, dir);
    std::fclose(fp);
    std::string out(text, len);
    std::free(text);
    return out;
}

const char HEAD[] = "Addr: 08:00:09:0a:0b:0c   Intf: eth0\n"
                    "\t802.2 LLC: DSAP:f8 SSAP:f8 CTRL:300\n"
                    "\tHP Ext:    DXSAP:608 SXSAP:609\n";

struct UtcZone : ::testing::Test {
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

} // namespace

TEST_F(UtcZone, TraceOfEveryType)
{
    Bytes reply = request(CLIENT_A, RMP_BOOT_REPL, 35 + 4);
    put32(&reply[BRP_SEQNO], 0xab);
    put16(&reply[BRP_SESSION], 0x1f);
    put16(&reply[BRP_VERSION], 2);
    reply[OFF_RETCODE] = 16;
    reply[BRP_FLNMSIZE] = 4;
    std::memcpy(&reply[BRP_FLNM], "vmux", 4);
    Bytes data = request(CLIENT_A, RMP_READ_REPL, 32 + 100);
    put32(&data[RRP_OFFSET], 0x5ca);
    put16(&data[RRP_SESSION], 7);
    Bytes strange = request(CLIENT_A, 0x42, 40);

    struct {
        Bytes frame;
        TraceDirection dir;
        std::string body;
    } cases[] = {
        {boot_request(CLIENT_A, 0, 0xFFFF, ""), DIR_RCVD,
         "\tBoot Request: (Send Server ID)\n\t\tRetCode:0 SeqNo:0 SessID:ffff Vers:2"
         "\n\t\tMachine Type: HPS300" + std::string(14, '\0') + "\n\t\tFile Name (0): <>\n"},
        {boot_request(CLIENT_A, 3, 0xFFFF, ""), DIR_RCVD,
         "\tBoot Request: (Send Filename #3)\n\t\tRetCode:0 SeqNo:3 SessID:ffff Vers:2"
         "\n\t\tMachine Type: HPS300" + std::string(14, '\0') + "\n\t\tFile Name (0): <>\n"},
        {boot_request(CLIENT_A, 0x10, 0, "SYSBOOT"), DIR_RCVD,
         "\tBoot Request:\n\t\tRetCode:0 SeqNo:10 SessID:0 Vers:2"
         "\n\t\tMachine Type: HPS300" + std::string(14, '\0') + "\n\t\tFile Name (7): <SYSBOOT>\n"},
        {reply, DIR_SENT, "\tBoot Reply:\n\t\tRetCode:16 SeqNo:ab SessID:1f Vers:2\n\t\tFile Name (4): <vmux>\n"},
        {read_request(CLIENT_A, 0x5ca, 7, 1482), DIR_RCVD,
         "\tRead Request:\n\t\tRetCode:0 Offset:5ca SessID:7\n\t\tNoOfBytes: 1482\n"},
        {data, DIR_SENT, "\tRead Reply:\n\t\tRetCode:0 Offset:5ca SessID:7\n\t\tNoOfBytesSent: 100\n"},
        {request(CLIENT_A, RMP_READ_REPL, 26), DIR_RCVD,
         "\tRead Reply:\n\t\tRetCode:0 Offset:0 SessID:0\n\t\tNoOfBytesSent: 0\n"},
        {boot_done(CLIENT_A, 0x2a), DIR_RCVD, "\tBoot Complete:\n\t\tRetCode:0 SessID:2a\n"},
        {strange, DIR_RCVD, "\tUnknown Type:(66)\n"},
    };
    for (auto &c : cases) {
        std::string expect = std::string(c.dir == DIR_SENT ? ">>> " : "<<< ") + "01:02:03.004567   " + HEAD +
                             c.body + "\n";
        EXPECT_EQ(trace(c.frame, c.dir), expect);
    }
}

TEST_F(UtcZone, EngineTracesWhatItSends)
{
    RmpEngine eng;
    Capture::reset(eng);
    eng.MyHost = "srv";
    eng.IntfName = "eth1";
    char *text = nullptr;
    size_t len = 0;
    eng.DbgFp = open_memstream(&text, &len);
    RmpFrame rc;
    load(rc, boot_request(CLIENT_A, 0, 0xFFFF, ""));
    HandleFrame(eng, &rc, nullptr);
    std::fclose(eng.DbgFp);
    std::string out(text, len);
    std::free(text);
    SetLogSink(nullptr);
    EXPECT_EQ(out.rfind(">>> 01:23:20.000042   Addr: 08:00:09:0a:0b:0c   Intf: eth1\n", 0), 0u) << out;
    EXPECT_NE(out.find("\tBoot Reply:\n\t\tRetCode:0 SeqNo:0 SessID:0 Vers:2\n\t\tFile Name (3): <srv>\n\n"),
              std::string::npos) << out;
}
