// Any received frame of up to 1514 bytes through HandleFrame, first with no
// connection, then again after a boot has opened one for the sender.
#include "platform/owners/owners.h"
#include "rmp/boot_connections.h"
#include "rmp/message_log.h"
#include "rmp/protocol_engine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace rmp;

namespace {

void quiet(int, const std::string &) {}
bool discard(RmpEngine &, const RMPCONN &c)
{
    // Every reply must stay inside the frame buffer.
    return c.rmplen >= 26 && c.rmplen <= RMP_MAX_PACKET;
}
void fixed_clock(struct timeval *tv) { *tv = {1000, 0}; }

char boot_dir[] = "/tmp/rmpfuzz.XXXXXX";

void remove_boot_dir()
{
    if (chdir("/") == 0) {
        std::string file = std::string(boot_dir) + "/boot.bin";
        unlink(file.c_str());
        rmdir(boot_dir);
    }
}

// A boot directory with one small file, made once and removed at exit.
void enter_boot_dir()
{
    static bool done;
    if (done)
        return;
    done = true;
    if (mkdtemp(boot_dir) == nullptr || chdir(boot_dir) != 0)
        std::abort();
    std::atexit(remove_boot_dir);
    file_owner fp(std::fopen("boot.bin", "w"));
    for (int i = 0; i < 4000; i++)
        std::fputc(i & 0xFF, fp.get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    enter_boot_dir();
    SetLogSink(quiet);
    static const char *files[C_MAXFILE] = {"boot.bin", "absent.bin"};
    RmpEngine eng;
    eng.MyHost = "fuzz.host.example";
    eng.Transmit = discard;
    eng.Clock = fixed_clock;
    static FILE *null = std::fopen("/dev/null", "w");
    eng.DbgFp = null;

    RmpFrame rc;
    size_t len = size < RMP_MAX_PACKET ? size : RMP_MAX_PACKET;
    if (len > 0)
        std::memcpy(rc.rmp, data, len);
    rc.rmplen = len;
    HandleFrame(eng, &rc, files);

    // A granted boot from the same sender, sharing the frame's session.
    RmpFrame boot = rc;
    boot.rmp[24] = 1;
    boot.rmp[30] = rc.rmp[30] == 0xFF && rc.rmp[31] == 0xFF ? 0 : rc.rmp[30];
    boot.rmp[54] = 8;
    std::memcpy(boot.rmp + 55, "boot.bin", 8);
    boot.rmplen = 63;
    HandleFrame(eng, &boot, files);
    if (eng.RmpConns != nullptr) {
        rc.rmp[30] = eng.RmpConns->rmp[30];
        rc.rmp[31] = eng.RmpConns->rmp[31];
    }
    HandleFrame(eng, &rc, files);
    ExpireConnections(eng, {5000, 0});
    SetLogSink(nullptr);
    return 0;
}
