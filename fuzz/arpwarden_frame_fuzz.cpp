// Fuzzes the guard's frame path, decoding and inspection, with any captured
// bytes (up to the 100-byte snapshot) against several table shapes and
// option sets. No link, clock or log is involved: the verdict is checked
// for the shape every verdict must have.
// Input: byte 0 picks the table (bit 7: without the own pair; bit 6: -k, so
// the previous fake MAC differs and passes), byte 1 the options, bits 4-5 of
// byte 2 the -n count; the rest is the frame.
#include <arpa/inet.h>
#include <netinet/ether.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arp/guard/arp_inspect.h"
#include "arp/guard/frame_decode.h"
#include "arp/guard/pair_index.h"

namespace {

constexpr size_t SNAPSHOT = 100;

struct pair_line {
    const char *mac, *ip;
    int bits;
};

const std::vector<std::vector<pair_line>> shapes = {
    {},
    {{"00:11:22:33:44:55", "10.0.0.5", 0}},
    {{"00:11:22:33:44:55", "10.0.0.5", 0},
     {"00:11:22:33:44:66", "10.0.0.6", 0},
     {"00:00:00:00:00:00", "10.0.0.9", 0},
     {"00:11:22:33:44:77", "0.0.0.0", 0},
     {"00:11:22:33:44:88", "10.0.1.0", 24}},
    {{"ff:ff:ff:ff:ff:ff", "10.0.0.7", 0}, {"00:11:22:33:44:55", "10.0.0.5", 0}, {"00:11:22:33:44:55", "10.0.0.5", 0}},
    {{"00:00:00:00:00:00", "0.0.0.0", 0}, {"de:ad:00:00:00:01", "10.0.0.0", 8}},
};

pair_entry entry(const pair_line &l)
{
    pair_entry e;
    std::memcpy(e.mac, ether_aton(l.mac)->ether_addr_octet, 6);
    inet_pton(AF_INET, l.ip, &e.ip);
    e.mask = l.bits != 0 ? htonl(~(0xffffffffu >> l.bits)) : 0;
    return e;
}

// Every shape with the own pair first ([1]) and without it ([0]).
const std::vector<std::array<pair_table, 2>> &tables()
{
    static const std::vector<std::array<pair_table, 2>> all = [] {
        std::vector<std::array<pair_table, 2>> out(shapes.size());
        for (size_t i = 0; i < shapes.size(); i++) {
            append_pair(out[i][1], entry({"02:00:00:00:00:01", "10.0.0.1", 0}));
            for (const pair_line &l : shapes[i]) {
                append_pair(out[i][0], entry(l));
                append_pair(out[i][1], entry(l));
            }
        }
        return out;
    }();
    return all;
}

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

bool mac_eq(const uint8_t a[6], const uint8_t b[6])
{
    return std::memcmp(a, b, 6) == 0;
}

void check_decoding(const frame_reading &r, const uint8_t *frame, size_t len)
{
    if (!r.packet) {
        check(len < ARP_FRAME_LEN ? r.warning.text == nullptr : r.warning.text != nullptr);
        return;
    }
    const arp_fields &f = r.packet->fields;
    check(len >= ARP_FRAME_LEN && mac_eq(f.eth_dst, frame) && mac_eq(f.eth_src, frame + 6) &&
          mac_eq(f.sender_mac, frame + 22) && std::memcmp(&f.sender_ip, frame + 28, 4) == 0 &&
          mac_eq(f.target_mac, frame + 32) && std::memcmp(&f.target_ip, frame + 38, 4) == 0);
}

void check_verdict(const inspect_verdict &v, const arp_packet &p, const guard_options &o, const fake_mac_state &fake)
{
    check(v.finding_count <= FINDING_KINDS && v.reply_count <= v.replies.size());
    if (p.op != ARP_OP_REQUEST) {
        check(v.finding_count == 0 && !v.answered && (v.warning.text != nullptr) == (p.op != ARP_OP_REPLY));
        return;
    }
    check(v.finding_count > 0 && v.findings[0] == finding::who_has);
    bool seen[FINDING_KINDS] = {};
    for (size_t i = 0; i < v.finding_count; i++) {
        size_t k = static_cast<size_t>(v.findings[i]);
        check(k < FINDING_KINDS && !seen[k]);
        seen[k] = true;
    }
    // The burst; with a fault the self-address reply; with -z the broadcast.
    check(!v.offence || v.answered);
    check(v.reply_count == (!v.answered ? 0u : !v.offence ? 1u : o.bcast_fix ? 3u : 2u));
    for (size_t i = 0; i < v.reply_count; i++) {
        const counter_reply &r = v.replies[i];
        if (i < 2) {
            // Replies to the sender, from the fake MAC.
            check(r.op == ARP_OP_REPLY && mac_eq(r.fields.eth_dst, v.request.eth_src) &&
                  mac_eq(r.fields.target_mac, v.request.sender_mac) && mac_eq(r.fields.sender_mac, fake.mac) &&
                  r.fields.target_ip == v.request.sender_ip);
        } else {
            check(r.op == ARP_OP_REQUEST && r.fields.sender_ip == r.fields.target_ip);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t shape = size > 0 ? data[0] : 0;
    uint8_t flags = size > 1 ? data[1] : 0;
    uint8_t counts = size > 2 ? data[2] : 0;
    size_t skip = size < 3 ? size : 3;

    guard_options o;
    o.no_first = (shape & 0x80) != 0;
    o.regen_secs = (shape & 0x40) ? 10 : 0;
    o.no_subst = flags & 1;
    o.grant = (flags >> 1) & 1;
    o.duplex = (flags >> 2) & 1;
    o.bcast_fix = (flags >> 3) & 1;
    o.hidden = (flags >> 4) & 1;
    o.fakes = (counts >> 4) & 3;
    const pair_table &t = tables()[(shape & 0x1f) % shapes.size()][o.no_first ? 0 : 1];

    fake_mac_state fake;
    const uint8_t current[6] = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01};
    const uint8_t previous[6] = {0xde, 0xad, 0xbe, 0xef, 0x00, o.regen_secs > 0 ? uint8_t{0x02} : uint8_t{0x01}};
    std::memcpy(fake.mac, current, 6);
    std::memcpy(fake.previous, previous, 6);

    size_t len = size - skip;
    if (len > SNAPSHOT)
        len = SNAPSHOT;
    // A copy of exactly the captured length, so reading past it is caught.
    uint8_t *frame = len ? new uint8_t[len] : nullptr;
    if (len)
        std::memcpy(frame, data + skip, len);
    const frame_reading r = decode_arp_frame(frame, len);
    check_decoding(r, frame, len);
    if (r.packet)
        check_verdict(inspect_request(*r.packet, t, o, fake), *r.packet, o, fake);
    delete[] frame;
    return 0;
}
