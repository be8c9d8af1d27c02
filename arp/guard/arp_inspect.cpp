#include "arp/guard/arp_inspect.h"

#include <libnet.h>
#include <pcap.h>

#include <cstdlib>
#include <cstring>

#include "arp/guard/bad_pairs.h"
#include "arp/guard/fake_mac.h"
#include "arp/guard/guard_log.h"
#include "arp/guard/guard_runtime.h"
#include "arp/guard/guard_text.h"
#include "arp/guard/pair_table.h"

namespace {

constexpr uint16_t ETHERTYPE_ARP_FRAME = 0x0806;
constexpr uint16_t ARP_HW_ETHERNET = 1;
constexpr uint16_t ARP_PROTO_IPV4 = 0x0800;
constexpr uint16_t ARP_OP_REQUEST = 1;
constexpr uint16_t ARP_OP_REPLY = 2;

const uint8_t broadcast_mac[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
const uint8_t zero_mac[6] = {0, 0, 0, 0, 0, 0};

uint16_t read16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

bool mac_eq(const uint8_t a[6], const uint8_t b[6])
{
    return std::memcmp(a, b, 6) == 0;
}

void trace_fields(guard_state &g, const char *what, unsigned op)
{
    const arp_fields &f = g.fields;
    trace(g, "%s ARP %u: ", what, op);
    trace(g, "%-17s -> ", mac_text(f.eth_src).s);
    trace(g, "%-17s\n  ", mac_text(f.eth_dst).s);
    trace(g, "sdr %-17s %-15s  ", mac_text(f.sender_mac).s, ip_text(f.sender_ip).s);
    trace(g, "trg %-17s %-15s\n", mac_text(f.target_mac).s, ip_text(f.target_ip).s);
}

void trace_request(guard_state &g, const char *what)
{
    const arp_fields &f = g.fields;
    trace(g, "%s: %-17s %-15s %-15s\n", what, mac_text(f.sender_mac).s, ip_text(f.sender_ip).s,
          ip_text(f.target_ip).s);
}

void trace_matches(guard_state &g, const pair_match &m)
{
    const arp_fields &f = g.fields;
    const auto &e = g.table.entries;
    if (m.sender_mac >= 0)
        trace(g, "MATCH MAC   SDR: %-18s -> %-18s\n", mac_text(e[m.sender_mac].mac).s, ip_text(e[m.sender_mac].ip).s);
    else
        trace(g, "UNKNOWN MAC SDR: %-18s\n", mac_text(f.eth_src).s);
    if (m.target_mac >= 0)
        trace(g, "MATCH MAC   TRG: %-18s -> %-18s\n", mac_text(e[m.target_mac].mac).s, ip_text(e[m.target_mac].ip).s);
    else if (!mac_eq(f.eth_dst, broadcast_mac))
        trace(g, "UNKNOWN MAC TRG: %-18s\n", mac_text(f.eth_dst).s);
    else
        trace(g, "BCAST MAC   TRG: %-18s\n", "ff:ff:ff:ff:ff:ff");
    if (m.sender_ip >= 0)
        trace(g, "MATCH IP    SDR: %-18s -> %-18s\n", ip_text(e[m.sender_ip].ip).s, mac_text(e[m.sender_ip].mac).s);
    else
        trace(g, "UNKNOWN IP  SDR: %-18s\n", ip_text(f.sender_ip).s);
    if (m.target_ip >= 0)
        trace(g, "MATCH IP    TRG: %-18s -> %-18s\n", ip_text(e[m.target_ip].ip).s, mac_text(e[m.target_ip].mac).s);
    else
        trace(g, "UNKNOWN IP  TRG: %-18s\n", ip_text(f.target_ip).s);
}

std::string pair_text(const arp_fields &f)
{
    return strfmt("%-17s %-15s %-15s", mac_text(f.sender_mac).s, ip_text(f.sender_ip).s, ip_text(f.target_ip).s);
}

// The replies to a bad request, built by rewriting the request's fields.
int send_counter_replies(guard_state &g, int faults, const pair_match &m)
{
    arp_fields &f = g.fields;
    const arp_fields req = f;

    // The address the sender asked for is at the fake MAC.
    std::memcpy(f.eth_dst, req.eth_src, 6);
    std::memcpy(f.eth_src, g.fake.mac, 6);
    std::memcpy(f.target_mac, req.sender_mac, 6);
    std::memcpy(f.sender_mac, g.fake.mac, 6);
    f.sender_ip = req.target_ip;
    f.target_ip = req.sender_ip;
    int rc = send_arp(g, ARP_OP_REPLY, g.opt.fakes);
    if (rc < 0 || faults == 0)
        return rc;

    // The address the sender claimed for itself is at the fake MAC too.
    f.sender_ip = f.target_ip;
    rc = send_arp(g, ARP_OP_REPLY, 1);
    if (rc < 0 || !g.opt.bcast_fix)
        return rc;

    // Announce the rightful owner of the contested address to everyone.
    std::memcpy(f.eth_dst, broadcast_mac, 6);
    std::memcpy(f.target_mac, zero_mac, 6);
    if (m.sender_ip >= 0) {
        const pair_entry &owner = g.table.entries[m.sender_ip];
        std::memcpy(f.eth_src, owner.mac, 6);
        std::memcpy(f.sender_mac, owner.mac, 6);
        // A network entry stores the network address; the contested
        // address is the one the request claimed.
        f.sender_ip = owner.mask != 0 ? req.sender_ip : owner.ip;
    } else {
        std::memcpy(f.eth_src, g.fake.mac, 6);
        std::memcpy(f.sender_mac, g.fake.mac, 6);
    }
    f.target_ip = f.sender_ip;
    return send_arp(g, ARP_OP_REQUEST, 1);
}

}  // namespace

int send_arp(guard_state &g, uint16_t op, int count)
{
    arp_fields &f = g.fields;
    libnet_t *l = g.net;
    if (l == nullptr) {
        log_message(g, LOG_ERROR, "libnet:", "no injection context");
        return GUARD_EXIT;
    }
    if (libnet_build_arp(ARP_HW_ETHERNET, ARP_PROTO_IPV4, 6, 4, op, f.sender_mac,
                         reinterpret_cast<uint8_t *>(&f.sender_ip), f.target_mac,
                         reinterpret_cast<uint8_t *>(&f.target_ip), nullptr, 0, l, 0) == -1 ||
        libnet_build_ethernet(f.eth_dst, f.eth_src, ETHERTYPE_ARP_FRAME, nullptr, 0, l, 0) == -1) {
        log_message(g, LOG_ERROR, libnet_geterror(l), "");
        return GUARD_EXIT;
    }
    const int copies = count < 0 ? 1 : count;
    for (int i = 0; i < copies; i++) {
        if (g.opt.debug >= 2)
            trace_fields(g, "SEND", op);
        if (!g.opt.read_only) {
            std::string err;
            if (g.io.write_frame(g, err) < 0) {
                log_message(g, LOG_ERROR, err.c_str(), "");
                libnet_clear_packet(l);
                return GUARD_SHUTDOWN;
            }
        }
        if (i + 1 < copies)
            g.io.sleep_ms(g, g.opt.fake_spacing_ms);
    }
    libnet_clear_packet(l);
    return GUARD_OK;
}

int inspect_request(guard_state &g)
{
    arp_fields &f = g.fields;
    arp_counters &c = g.counters;
    const guard_options &o = g.opt;
    const bool dbg2 = o.debug >= 2;
    const bool dbg3 = o.debug >= 3;

    if (!mac_eq(f.eth_src, f.sender_mac)) {
        c.mismatch_sender++;
        if (dbg2)
            trace_request(g, "MISMATCH SOURCE");
    }
    if (!mac_eq(f.target_mac, zero_mac)) {
        c.nonzero_target++;
        if (dbg2)
            trace_request(g, "NON-ZERO TARGET");
    }
    if (!mac_eq(f.eth_dst, broadcast_mac)) {
        c.nonbcast_target++;
        if (dbg2)
            trace_request(g, "NON-BCAST WHO-HAS");
    }

    if (!g.table.entries.empty() && mac_eq(f.eth_src, g.table.entries[0].mac)) {
        c.my_mac++;
        if (dbg3)
            trace(g, "MY MAC PASSED: %s\n", mac_text(f.eth_src).s);
        return GUARD_OK;
    }
    if (mac_eq(f.eth_src, g.fake.mac)) {
        c.fake_mac++;
        if (dbg3)
            trace(g, "FAKE MAC PASSED: %s\n", mac_text(f.eth_src).s);
        return GUARD_OK;
    }
    if (o.regen_secs > 0 && mac_eq(f.eth_src, g.fake.previous)) {
        c.prefake_mac++;
        if (dbg3)
            trace(g, "PRE FAKE MAC PASSED: %s\n", mac_text(f.eth_src).s);
        return GUARD_OK;
    }

    if (f.sender_ip == 0) {
        f.sender_ip = f.target_ip;
        c.weird_gratuitous++;
        if (dbg3)
            trace(g, "WEIRD GRATUITOUS FILL: %s\n", ip_text(f.target_ip).s);
    }

    const pair_match m = match_pairs(g.table, f.eth_src, f.eth_dst, f.sender_ip, f.target_ip);
    if (dbg3)
        trace_matches(g, m);
    const auto &e = g.table.entries;

    if (m.sender_mac >= 0 && m.sender_mac == m.target_ip && f.sender_ip == f.target_ip) {
        c.good_gratuitous++;
        if (dbg3)
            trace(g, "GOOD PASSED: grat\n");
        return GUARD_OK;
    }
    if (m.sender_ip >= 0 && mac_eq(e[m.sender_ip].mac, zero_mac)) {
        c.zero_mac++;
        if (dbg3)
            trace(g, "GOOD PASSED: zmac\n");
        if (!o.no_subst)
            return GUARD_OK;
    }
    if (m.sender_mac >= 0 && e[m.sender_mac].ip == 0) {
        c.zero_ip++;
        if (dbg3)
            trace(g, "GOOD PASSED: zip\n");
        if (!o.no_subst)
            return GUARD_OK;
    }
    if (m.sender_mac >= 0 && m.sender_mac == m.sender_ip && (m.target_ip >= 0 || !o.duplex)) {
        c.good_pair++;
        if (dbg3)
            trace(g, "GOOD PASSED: good\n");
        return GUARD_OK;
    }

    int faults = 0;
    if (m.sender_mac < 0 && m.sender_ip < 0) {
        if (o.verbose)
            log_message(g, LOG_NOTICE, "bnew:", pair_text(f).c_str());
        c.new_pair++;
        faults++;
        if (o.grant)
            return GUARD_OK;
    }
    if (m.sender_mac >= 0 && m.sender_mac != m.sender_ip) {
        if (o.verbose)
            log_message(g, LOG_NOTICE, "bsip:", pair_text(f).c_str());
        c.bad_ip++;
        faults++;
    }
    if (m.sender_ip >= 0 && m.sender_ip != m.sender_mac) {
        if (o.verbose)
            log_message(g, LOG_NOTICE, "bmac:", pair_text(f).c_str());
        c.bad_mac++;
        faults++;
    }
    if (f.sender_ip == f.target_ip) {
        if (o.verbose)
            log_message(g, LOG_NOTICE, "bgrt:", pair_text(f).c_str());
        c.bad_gratuitous++;
        if (o.hidden)
            return GUARD_OK;
    }
    if (m.target_ip < 0) {
        if (o.verbose)
            log_message(g, LOG_NOTICE, "btip:", pair_text(f).c_str());
        c.bad_target_ip++;
    }
    if (faults > 0 && !g.history.slots.empty())
        record_bad_pair(g, f.sender_mac, f.sender_ip);
    log_message(g, LOG_NOTICE, "xxxx:", pair_text(f).c_str());

    int rc = send_counter_replies(g, faults, m);
    if (rc < 0)
        return rc;
    c.bad_pairs++;
    if (dbg3) {
        unsigned god = c.good_pair + c.my_mac + c.fake_mac + c.prefake_mac + c.good_gratuitous +
                       c.weird_gratuitous + c.zero_mac + c.zero_ip;
        trace(g, "STATS:  god %-6d  new %-6d  bmc %-6d  bip %-6d  btg %-6d  all %-6d\n", god, c.new_pair,
              c.bad_mac, c.bad_ip, c.bad_target_ip, c.who_has_total);
    }
    return GUARD_OK;
}

int handle_frame_bytes(guard_state &g, const uint8_t *p, size_t caplen)
{
    int rc = run_deferred_signal_work(g);
    if (rc < 0)
        return rc;
    if (g.opt.update_secs > 0 && (rc = check_ethers_change(g)) < 0)
        return rc;
    if (g.opt.regen_secs > 0 && (rc = regenerate_fake_mac(g)) < 0)
        return rc;
    if (p == nullptr || caplen < ARP_FRAME_LEN)
        return GUARD_OK;

    const uint16_t type = read16(p + 12);
    if (type != ETHERTYPE_ARP_FRAME) {
        log_message(g, LOG_WARNING, "wrong ethertype:", strfmt("0x%x", type).c_str());
        return GUARD_OK;
    }
    arp_fields &f = g.fields;
    std::memcpy(f.eth_dst, p, 6);
    std::memcpy(f.eth_src, p + 6, 6);
    const uint16_t hw = read16(p + 14);
    if (hw != ARP_HW_ETHERNET) {
        log_message(g, LOG_WARNING, "wrong hw address:", strfmt("0x%x", hw).c_str());
        return GUARD_OK;
    }
    const uint16_t proto = read16(p + 16);
    if (proto != ARP_PROTO_IPV4) {
        log_message(g, LOG_WARNING, "wrong proto address:", strfmt("0x%x", proto).c_str());
        return GUARD_OK;
    }
    const uint16_t op = read16(p + 20);
    std::memcpy(f.sender_mac, p + 22, 6);
    std::memcpy(&f.sender_ip, p + 28, 4);
    std::memcpy(f.target_mac, p + 32, 6);
    std::memcpy(&f.target_ip, p + 38, 4);
    if (g.opt.debug >= 2)
        trace_fields(g, "RECV", op);

    if (op == ARP_OP_REPLY)
        return GUARD_OK;
    if (op != ARP_OP_REQUEST) {
        log_message(g, LOG_WARNING, "wrong arp op:", strfmt("0x%x", op).c_str());
        return GUARD_OK;
    }
    g.counters.who_has_total++;
    return inspect_request(g);
}

void handle_frame(unsigned char *, const struct pcap_pkthdr *h, const unsigned char *bytes)
{
    int rc = handle_frame_bytes(guard, bytes, h != nullptr ? h->caplen : 0);
    if (rc == GUARD_EXIT)
        std::exit(1);
    if (rc == GUARD_SHUTDOWN)
        shut_down(guard, 1);
}
