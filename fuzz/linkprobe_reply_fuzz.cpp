// Both reply handlers of linkprobe over any captured bytes (at most the
// 100-byte snapshot), with settings taken from the first input byte.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "arp/probe/reply_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FILE *sink = std::fopen("/dev/null", "w");
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    data++;
    size--;
    if (size > 100)
        size = 100;

    probe_settings s;
    probe_run r;
    s.output_style = static_cast<output_style_t>(flags % 6);
    s.match_requested_only = flags & 0x08;
    s.show_sent_count = flags & 0x10;
    s.verbosity = flags & 0x20 ? 4 : 0;
    if (flags & 0x40)
        s.reply_limit = 1;
    // Settings that let a frame from the fuzzer get through every test.
    s.target_ip = size >= 32 ? (std::memcpy(&s.target_ip, data + 28, 4), s.target_ip) : 0;
    if (size >= 6)
        std::memcpy(s.source_mac, data, 6);
    r.sent_count = 1;
    r.last_sent_at = {1, 0};
    // A buffer of exactly the captured length, so that a read past it shows.
    const std::vector<uint8_t> frame(data, data + size);
    captured_frame f{frame.data(), static_cast<uint32_t>(size), static_cast<uint32_t>(size) + (flags >> 7),
                     {1, 5000}};
    s.probe_mode = probe_mode_t::ip_probe;
    handle_arp_reply(s, r, f, sink);
    handle_arp_reply(s, r, f, sink);   // the second one checks for duplicates
    s.probe_mode = probe_mode_t::mac_probe;
    handle_icmp_reply(s, r, f, sink);
    return 0;
}
