// Fuzzes the guard's pair-file reader: any bytes as the file's content,
// read as the daemon re-reads it and as the check mode reads it.
#include <libnet.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "arp/guard/guard_state.h"
#include "arp/guard/pair_check.h"
#include "arp/guard/pair_index.h"
#include "arp/guard/pair_table.h"

namespace {

int own_pair(guard_state &, uint8_t mac[6], uint32_t *ip, std::string &)
{
    std::memset(mac, 2, 6);
    *ip = htonl(0x0a000001);
    return 0;
}

// Never a name service: only dotted quads resolve.
uint32_t resolve(guard_state &g, const char *name)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s", name);
    return libnet_name2addr4(g.net.get(), text, LIBNET_DONT_RESOLVE);
}

int no_write(guard_state &, std::string &)
{
    return 0;
}

void no_sleep(guard_state &, int) {}

time_t clock_now()
{
    return 1000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Log lines and traces are all formatted, and written to /dev/null.
    static file_owner trace_sink{std::fopen("/dev/null", "w")};
    static guard_state g;
    static const bool ready = [] {
        g.io = guard_io{own_pair, resolve, no_write, no_sleep, clock_now};
        g.log.reset(std::fopen("/dev/null", "w"));
        g.err = trace_sink.get();
        char errbuf[LIBNET_ERRBUF_SIZE];
        g.net.reset(libnet_init(LIBNET_NONE, nullptr, errbuf));
        g.opt.verbose = 1;
        g.opt.debug = 3;
        return true;
    }();
    (void)ready;
    static int fd = memfd_create("ethers", 0);
    static std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    g.opt.ethers_file = path;
    g.opt.no_first = 0;
    if (rescan_ethers(g) != GUARD_OK)
        __builtin_trap();
    for (const pair_entry &e : g.table.entries)
        if (e.mask != 0 && (e.ip & ~e.mask) != 0)
            __builtin_trap();
    const int used = static_cast<int>(g.table.entries.size()) - 1;

    // The check reads the same lines, into an empty table, and accounts for
    // every pair line.
    clear_pairs(g.table);
    if (check_pair_file(g, trace_sink.get()) != (g.reading.refused > 0 ? 1 : 0))
        __builtin_trap();
    if (g.reading.entries - g.reading.refused != used || g.table.entries.size() != static_cast<size_t>(used))
        __builtin_trap();
    return 0;
}
