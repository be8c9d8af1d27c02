// Fuzzes the guard's frame handler with any captured bytes (up to the
// 100-byte snapshot) against several table shapes and option sets.
// Input: byte 0 picks the table, byte 1 the options, byte 2 a pending
// signal, the rest is the frame.
#include <libnet.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arp/guard/arp_inspect.h"
#include "arp/guard/bad_pairs.h"
#include "arp/guard/fake_mac.h"
#include "arp/guard/guard_state.h"
#include "arp/guard/pair_table.h"

namespace {

constexpr size_t SNAPSHOT = 100;
time_t fuzz_time = 1000;

int own_pair(guard_state &, uint8_t mac[6], uint32_t *ip, std::string &)
{
    const uint8_t own[6] = {0x02, 0, 0, 0, 0, 0x01};
    std::memcpy(mac, own, 6);
    *ip = htonl(0x0a000001);
    return 0;
}

uint32_t resolve(guard_state &g, const char *name)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s", name);
    return libnet_name2addr4(g.net, text, LIBNET_DONT_RESOLVE);
}

int write_frame(guard_state &g, std::string &)
{
    uint8_t *packet = nullptr;
    uint32_t size = 0;
    if (libnet_pblock_coalesce(g.net, &packet, &size) == -1)
        return -1;
    if (size != 42)
        __builtin_trap();
    std::free(packet);
    return 0;
}

void no_sleep(guard_state &, int) {}

time_t clock_now()
{
    return fuzz_time;
}

const char *const shapes[][8] = {
    {nullptr},
    {"00:11:22:33:44:55 10.0.0.5", nullptr},
    {"00:11:22:33:44:55 10.0.0.5", "00:11:22:33:44:66 10.0.0.6", "00:00:00:00:00:00 10.0.0.9",
     "00:11:22:33:44:77 0.0.0.0", "00:11:22:33:44:88 10.0.1.0/24", nullptr},
    {"ff:ff:ff:ff:ff:ff 10.0.0.7", "00:11:22:33:44:55 10.0.0.5", "00:11:22:33:44:55 10.0.0.5", nullptr},
    {"00:00:00:00:00:00 0.0.0.0", "de:ad:00:00:00:01 10.0.0.0/8", nullptr},
};
constexpr size_t shape_count = sizeof shapes / sizeof shapes[0];

guard_state &state()
{
    static guard_state g = [] {
        guard_state s;
        s.io = guard_io{own_pair, resolve, write_frame, no_sleep, clock_now};
        // Separate streams: SIGHUP work closes and reopens the log.
        s.log = std::fopen("/dev/null", "w");
        s.err = std::fopen("/dev/null", "w");
        char errbuf[LIBNET_ERRBUF_SIZE];
        s.net = libnet_init(LIBNET_NONE, nullptr, errbuf);
        s.opt.iface = "fuzz0";
        s.opt.ethers_file = "/dev/null";
        s.opt.log_file = "/dev/null";
        return s;
    }();
    return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    guard_state &g = state();
    uint8_t shape = size > 0 ? data[0] : 0;
    uint8_t flags = size > 1 ? data[1] : 0;
    uint8_t sig = size > 2 ? data[2] : 0;
    size_t skip = size < 3 ? size : 3;

    guard_options &o = g.opt;
    o.no_first = (shape & 0x80) != 0;
    o.no_subst = flags & 1;
    o.grant = (flags >> 1) & 1;
    o.duplex = (flags >> 2) & 1;
    o.bcast_fix = (flags >> 3) & 1;
    o.hidden = (flags >> 4) & 1;
    o.read_only = (flags >> 5) & 1;
    o.verbose = (flags >> 6) & 1;
    o.debug = (flags >> 7) ? 3 : 0;
    o.regen_secs = (shape & 0x40) ? 10 : 0;
    o.update_secs = (shape & 0x20) ? 10 : 0;
    o.history_slots = sig & 0x0f;
    o.fakes = (sig >> 4) & 3;
    o.fake_spacing_ms = 0;
    static const int signals[4] = {0, SIGHUP, SIGUSR1, SIGUSR2};
    g.pending_signal = signals[(sig >> 6) & 3];
    fuzz_time += 7;

    g.counters = arp_counters{};
    add_own_pair(g);
    for (const char *const *line = shapes[(shape & 0x1f) % shape_count]; *line != nullptr; line++)
        parse_ethers_line(g, *line);
    init_bad_pairs(g);
    if (g.fake.text.empty())
        make_fake_mac(g);

    size_t len = size - skip;
    if (len > SNAPSHOT)
        len = SNAPSHOT;
    // A copy of exactly the captured length, so reading past it is caught.
    uint8_t *frame = len ? new uint8_t[len] : nullptr;
    if (len)
        std::memcpy(frame, data + skip, len);
    int rc = handle_frame_bytes(g, frame, len);
    delete[] frame;
    // Nothing a frame holds may end the daemon.
    if (rc != GUARD_OK)
        __builtin_trap();
    return 0;
}
