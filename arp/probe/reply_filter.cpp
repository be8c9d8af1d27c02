#include "arp/probe/reply_filter.h"

#include <cstring>

#include "arp/probe/reply_output.h"

namespace {

constexpr uint32_t ethernet_header = 14;
constexpr uint32_t ethernet_source = 6;
constexpr uint32_t ipv4_header = 20;       // options are not looked at
constexpr uint32_t ipv4_source = 12;
constexpr uint16_t arp_hardware_ethernet = 1;
constexpr uint16_t arp_protocol_ipv4 = 0x0800;
constexpr uint16_t arp_op_reply = 2;
constexpr uint8_t icmp_echo_reply = 0;
constexpr char bell = '\a';

// Bounds-checked reads: a field the capture does not hold in full reads as
// absent, and the frame is then ignored.
struct frame_reader {
    const captured_frame &f;
    bool has(uint32_t offset, uint32_t length) const
    {
        return offset <= f.captured_length && length <= f.captured_length - offset;
    }
    bool u8(uint32_t offset, uint8_t *v) const
    {
        if (!has(offset, 1))
            return false;
        *v = f.bytes[offset];
        return true;
    }
    bool u16(uint32_t offset, uint16_t *v) const
    {
        if (!has(offset, 2))
            return false;
        *v = static_cast<uint16_t>(f.bytes[offset] << 8 | f.bytes[offset + 1]);
        return true;
    }
    // Points at length bytes at offset, or null.
    const uint8_t *at(uint32_t offset, uint32_t length) const
    {
        return has(offset, length) ? f.bytes + offset : nullptr;
    }
};

void trace(const probe_settings &s, int level, FILE *out, const char *what)
{
    if (s.verbosity > level)
        std::fprintf(out, "linkprobe: %s\n", what);
}

void accept_reply(probe_settings &s, probe_run &r, const captured_frame &f, const uint8_t *mac,
                  uint32_t ip, uint16_t sequence, FILE *out)
{
    double rtt = seconds_between(r.last_sent_at, f.arrival);
    record_sample(r, rtt);
    if (s.beep_on_reply)
        std::fputc(bell, out);
    double rtt_ns = static_cast<double>(f.arrival.tv_sec - r.last_sent_at.tv_sec) * 1e9 +
                    static_cast<double>(f.arrival.tv_nsec - r.last_sent_at.tv_nsec);
    print_reply(s, r, reply_view{f.wire_length, mac, ip, sequence, rtt_ns}, out);
}

void count_reply(probe_settings &s, probe_run &r)
{
    r.received_count++;
    if (s.reply_limit && r.received_count >= *s.reply_limit)
        s.stop_requested = 1;
}

} // namespace

double seconds_between(const timespec &a, const timespec &b)
{
    // The difference in whole nanoseconds first: the value of the difference
    // of seconds + nanoseconds / 1e9, without its rounding.
    int64_t ns = (static_cast<int64_t>(b.tv_sec) - a.tv_sec) * 1000000000 + (b.tv_nsec - a.tv_nsec);
    return static_cast<double>(ns) / 1e9;
}

bool handle_arp_reply(probe_settings &s, probe_run &r, const captured_frame &f, FILE *out)
{
    const frame_reader in{f};
    constexpr uint32_t arp = ethernet_header;
    trace(s, 2, out, "got a frame");

    uint16_t op, protocol, hardware;
    if (!in.u16(arp + 6, &op) || op != arp_op_reply)
        return false;
    trace(s, 3, out, "is an ARP reply");
    if (!in.u16(arp + 2, &protocol) || protocol != arp_protocol_ipv4)
        return false;
    trace(s, 3, out, "is for IPv4");
    if (!in.u16(arp, &hardware) || hardware != arp_hardware_ethernet)
        return false;
    trace(s, 3, out, "is on Ethernet");

    if (s.match_requested_only) {
        const uint8_t *sender_mac = in.at(arp + 8, mac_len);
        if (!sender_mac || std::memcmp(sender_mac, s.target_mac, mac_len) != 0)
            return false;
        trace(s, 3, out, "is from the requested MAC");
    }

    uint8_t hardware_length;
    if (!in.u8(arp + 4, &hardware_length))
        return false;
    const uint8_t *sender_ip = in.at(arp + 8 + hardware_length, 4);
    if (!sender_ip)
        return false;
    uint32_t ip;
    std::memcpy(&ip, sender_ip, sizeof ip);
    if (ip != s.target_ip)
        return false;
    trace(s, 3, out, "is from the target address");

    const uint8_t *source = in.at(ethernet_source, mac_len);
    if (!source)
        return false;   // cannot happen past the checks above; kept for the reader

    accept_reply(s, r, f, source, ip, 0, out);
    if (r.received_count > 0 && std::memcmp(source, r.last_replier_mac, mac_len) != 0)
        r.duplicate_seen = true;
    std::memcpy(r.last_replier_mac, source, mac_len);
    count_reply(s, r);
    return true;
}

bool handle_icmp_reply(probe_settings &s, probe_run &r, const captured_frame &f, FILE *out)
{
    const frame_reader in{f};
    constexpr uint32_t ip = ethernet_header;
    constexpr uint32_t icmp = ethernet_header + ipv4_header;
    trace(s, 2, out, "got a frame");

    const uint8_t *destination = in.at(0, mac_len);
    if (!destination || std::memcmp(destination, s.source_mac, mac_len) != 0)
        return false;
    trace(s, 3, out, "is to our MAC");

    static const uint8_t broadcast[mac_len] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const uint8_t *source = in.at(ethernet_source, mac_len);
    if (!source)
        return false;
    if (std::memcmp(s.target_mac, broadcast, mac_len) != 0 &&
        std::memcmp(source, s.target_mac, mac_len) != 0)
        return false;
    trace(s, 3, out, "is from the target MAC");

    const uint8_t *source_ip = in.at(ip + ipv4_source, 4);
    if (!source_ip)
        return false;
    uint32_t replier;
    std::memcpy(&replier, source_ip, sizeof replier);
    if (s.match_requested_only && replier != s.target_ip)
        return false;

    uint8_t type;
    uint16_t sequence;
    if (!in.u8(icmp, &type) || type != icmp_echo_reply)
        return false;
    trace(s, 3, out, "is an echo reply");
    // The sequence is printed only in the normal style, but a reply cut
    // short of it is not a whole echo reply in any style.
    if (!in.u16(icmp + 6, &sequence))
        return false;

    accept_reply(s, r, f, source, replier, sequence, out);
    count_reply(s, r);
    return true;
}
