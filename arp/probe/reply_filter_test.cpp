#include "arp/probe/reply_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "arp/probe/command_line_fixture.h"

namespace {

using bytes = std::vector<uint8_t>;

const uint8_t our_mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const uint8_t peer_mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
const uint8_t other_mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x03};

void put(bytes &b, size_t at, std::initializer_list<uint8_t> v)
{
    std::copy(v.begin(), v.end(), b.begin() + static_cast<long>(at));
}
void put_mac(bytes &b, size_t at, const uint8_t *m)
{
    std::memcpy(b.data() + at, m, 6);
}
void put_ip(bytes &b, size_t at, const char *text)
{
    uint32_t a = ip(text);
    std::memcpy(b.data() + at, &a, 4);
}

// An ARP reply from sender (MAC, IP) to us, as the kernel sends it (42 bytes).
bytes arp_reply(const uint8_t *sender_mac, const char *sender_ip)
{
    bytes b(42);
    put_mac(b, 0, our_mac);
    put_mac(b, 6, sender_mac);
    put(b, 12, {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x02});
    put_mac(b, 22, sender_mac);
    put_ip(b, 28, sender_ip);
    put_mac(b, 32, our_mac);
    put_ip(b, 38, "10.0.0.1");
    return b;
}

// An ICMP echo reply (no data) from source to destination, 42 bytes.
bytes echo_reply(const uint8_t *destination, const uint8_t *source, const char *source_ip,
                 uint16_t sequence)
{
    bytes b(42);
    put_mac(b, 0, destination);
    put_mac(b, 6, source);
    put(b, 12, {0x08, 0x00, 0x45, 0x00, 0x00, 28, 0x12, 0x34, 0, 0, 64, 1});
    put_ip(b, 26, source_ip);
    put_ip(b, 30, "10.0.0.1");
    put(b, 34, {0, 0, 0, 0, 0x56, 0x78, static_cast<uint8_t>(sequence >> 8),
                static_cast<uint8_t>(sequence)});
    return b;
}

struct handler_run {
    probe_settings s;
    probe_run r;
    captured_stream out;

    handler_run(probe_mode_t mode)
    {
        s.probe_mode = mode;
        s.target_ip = ip("10.0.0.2");
        std::memcpy(s.source_mac, our_mac, 6);
        r.last_sent_at = {100, 999000000};
        r.sent_count = 1;
    }
    bool feed(const bytes &frame, uint32_t captured = UINT32_MAX, timespec at = {101, 250000})
    {
        captured_frame f{frame.data(), std::min<uint32_t>(captured, frame.size()),
                         static_cast<uint32_t>(frame.size()), at};
        return s.probe_mode == probe_mode_t::ip_probe ? handle_arp_reply(s, r, f, out.f)
                                                      : handle_icmp_reply(s, r, f, out.f);
    }
};

TEST(ArpReplyFilter, AcceptsAReplyFromTheTargetAndRecordsIt)
{
    handler_run h(probe_mode_t::ip_probe);
    ASSERT_TRUE(h.feed(arp_reply(peer_mac, "10.0.0.2")));
    EXPECT_EQ(h.r.received_count, 1u);
    EXPECT_DOUBLE_EQ(h.r.rtt_min, 0.00125);
    EXPECT_DOUBLE_EQ(h.r.rtt_max, 0.00125);
    EXPECT_EQ(h.out.text(), "42 bytes from 02:00:00:00:00:02 (10.0.0.2): index=0 time=1.250 msec\n");
    EXPECT_FALSE(h.r.duplicate_seen);
    EXPECT_FALSE(h.s.stop_requested);
}

TEST(ArpReplyFilter, IgnoresWhatIsNotAReplyFromTheTarget)
{
    struct mutation {
        const char *what;
        void (*apply)(bytes &);
    };
    const mutation cases[] = {
        {"request", [](bytes &b) { b[21] = 1; }},
        {"op high byte", [](bytes &b) { b[20] = 1; }},
        {"IPv6 protocol", [](bytes &b) { put(b, 16, {0x86, 0xdd}); }},
        {"hardware type 6", [](bytes &b) { b[15] = 6; }},
        {"other sender IP", [](bytes &b) { put_ip(b, 28, "10.0.0.3"); }},
        {"hardware length moves the sender IP", [](bytes &b) { b[18] = 4; }},
        {"hardware length past the capture", [](bytes &b) { b[18] = 255; }},
    };
    for (const auto &c : cases) {
        handler_run h(probe_mode_t::ip_probe);
        bytes b = arp_reply(peer_mac, "10.0.0.2");
        c.apply(b);
        EXPECT_FALSE(h.feed(b)) << c.what;
        EXPECT_EQ(h.r.received_count, 0u) << c.what;
        EXPECT_EQ(h.out.text(), "") << c.what;
    }
}

TEST(ArpReplyFilter, FramesCutShortAreIgnored)
{
    const bytes b = arp_reply(peer_mac, "10.0.0.2");
    for (bool match_mac : {false, true})
        for (uint32_t len = 0; len < 42; len++) {
            handler_run h(probe_mode_t::ip_probe);
            h.s.match_requested_only = match_mac;
            std::memcpy(h.s.target_mac, peer_mac, 6);
            EXPECT_EQ(h.feed(b, len), len >= 32) << len;   // the sender IP ends at 32
        }
}

TEST(ArpReplyFilter, RequestedMacOnlyComparesTheArpSender)
{
    handler_run h(probe_mode_t::ip_probe);
    h.s.match_requested_only = true;
    EXPECT_FALSE(h.feed(arp_reply(peer_mac, "10.0.0.2")));   // target MAC still ff:..:ff
    std::memcpy(h.s.target_mac, peer_mac, 6);
    EXPECT_TRUE(h.feed(arp_reply(peer_mac, "10.0.0.2")));
    bytes spoofed = arp_reply(other_mac, "10.0.0.2");
    put_mac(spoofed, 6, peer_mac);   // Ethernet source alone does not count
    EXPECT_FALSE(h.feed(spoofed));
}

TEST(ArpReplyFilter, DuplicatesAndReplyLimit)
{
    handler_run same(probe_mode_t::ip_probe);
    same.feed(arp_reply(peer_mac, "10.0.0.2"));
    same.feed(arp_reply(peer_mac, "10.0.0.2"));
    EXPECT_FALSE(same.r.duplicate_seen);

    handler_run two(probe_mode_t::ip_probe);
    two.feed(arp_reply(peer_mac, "10.0.0.2"));
    two.feed(arp_reply(other_mac, "10.0.0.2"));
    EXPECT_TRUE(two.r.duplicate_seen);

    handler_run limited(probe_mode_t::ip_probe);
    limited.s.reply_limit = 2;
    limited.feed(arp_reply(peer_mac, "10.0.0.2"));
    EXPECT_FALSE(limited.s.stop_requested);
    limited.feed(arp_reply(peer_mac, "10.0.0.2"));
    EXPECT_TRUE(limited.s.stop_requested);

    handler_run zero(probe_mode_t::ip_probe);
    zero.s.reply_limit = 0;
    zero.feed(arp_reply(peer_mac, "10.0.0.2"));
    EXPECT_TRUE(zero.s.stop_requested);
}

TEST(ArpReplyFilter, ReplyIndexAndSentIndex)
{
    handler_run h(probe_mode_t::ip_probe);
    h.s.show_sent_count = true;
    h.r.sent_count = 5;
    h.r.received_count = 3;
    h.feed(arp_reply(peer_mac, "10.0.0.2"), UINT32_MAX, {100, 999020000});
    EXPECT_EQ(h.out.text(), "42 bytes from 02:00:00:00:00:02 (10.0.0.2): index=3/4 time=20.000 usec\n");
}

TEST(EchoReplyFilter, AcceptsAnEchoReplyToOurMac)
{
    handler_run h(probe_mode_t::mac_probe);
    ASSERT_TRUE(h.feed(echo_reply(our_mac, peer_mac, "10.0.0.7", 513)));
    EXPECT_EQ(h.r.received_count, 1u);
    EXPECT_EQ(h.out.text(), "42 bytes from 10.0.0.7 (02:00:00:00:00:02): icmp_seq=513 time=1.250 msec\n");
}

TEST(EchoReplyFilter, Filters)
{
    struct filter_case {
        const char *what;
        bytes frame;
        bool set_target_mac;   // target_mac = peer_mac, else ff:..:ff
        bool match_ip;         // -A: the IPv4 source must be target_ip (10.0.0.2)
        bool accepted;
    };
    bytes request = echo_reply(our_mac, peer_mac, "10.0.0.2", 1);
    request[34] = 8;
    const filter_case cases[] = {
        {"any source with a broadcast target", echo_reply(our_mac, other_mac, "10.0.0.7", 1), false, false, true},
        {"another MAC than the target", echo_reply(our_mac, other_mac, "10.0.0.7", 1), true, false, false},
        {"the target MAC", echo_reply(our_mac, peer_mac, "10.0.0.7", 1), true, false, true},
        {"not to our MAC", echo_reply(other_mac, peer_mac, "10.0.0.7", 1), false, false, false},
        {"-A, other IPv4 source", echo_reply(our_mac, peer_mac, "10.0.0.7", 1), false, true, false},
        {"-A, the target IPv4 source", echo_reply(our_mac, peer_mac, "10.0.0.2", 1), false, true, true},
        {"echo request", request, false, false, false},
    };
    for (const auto &c : cases) {
        handler_run h(probe_mode_t::mac_probe);
        if (c.set_target_mac)
            std::memcpy(h.s.target_mac, peer_mac, 6);
        h.s.match_requested_only = c.match_ip;
        EXPECT_EQ(h.feed(c.frame), c.accepted) << c.what;
    }
}

TEST(EchoReplyFilter, FramesCutShortAreIgnored)
{
    const bytes b = echo_reply(our_mac, peer_mac, "10.0.0.2", 7);
    for (output_style_t style : {output_style_t::normal, output_style_t::quiet})
        for (uint32_t len = 0; len <= 42; len++) {
            handler_run h(probe_mode_t::mac_probe);
            h.s.output_style = style;
            EXPECT_EQ(h.feed(b, len), len == 42) << len;
        }
}

} // namespace
