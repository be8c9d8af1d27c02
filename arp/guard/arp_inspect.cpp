#include "arp/guard/arp_inspect.h"

#include <cstring>

namespace {

const uint8_t broadcast_mac[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
const uint8_t zero_mac[6] = {0, 0, 0, 0, 0, 0};

bool mac_eq(const uint8_t a[6], const uint8_t b[6])
{
    return std::memcmp(a, b, 6) == 0;
}

void note(inspect_verdict &v, finding f)
{
    v.findings[v.finding_count++] = f;
}

void add_reply(inspect_verdict &v, uint16_t op, int copies, const arp_fields &fields)
{
    v.replies[v.reply_count++] = counter_reply{op, copies, fields};
}

// The replies to a bad request, each built by rewriting the one before.
void plan_counter_replies(inspect_verdict &v, int faults, const pair_table &t, const guard_options &o,
                          const fake_mac_state &fake)
{
    const arp_fields &req = v.request;
    arp_fields f = req;

    // The address the sender asked for is at the fake MAC.
    std::memcpy(f.eth_dst, req.eth_src, 6);
    std::memcpy(f.eth_src, fake.mac, 6);
    std::memcpy(f.target_mac, req.sender_mac, 6);
    std::memcpy(f.sender_mac, fake.mac, 6);
    f.sender_ip = req.target_ip;
    f.target_ip = req.sender_ip;
    add_reply(v, ARP_OP_REPLY, o.fakes, f);
    if (faults == 0)
        return;

    // The address the sender claimed for itself is at the fake MAC too.
    f.sender_ip = f.target_ip;
    add_reply(v, ARP_OP_REPLY, 1, f);
    if (!o.bcast_fix)
        return;

    // Announce the rightful owner of the contested address to everyone.
    std::memcpy(f.eth_dst, broadcast_mac, 6);
    std::memcpy(f.target_mac, zero_mac, 6);
    if (v.match.sender_ip >= 0) {
        const pair_entry &owner = t.entries[static_cast<size_t>(v.match.sender_ip)];
        std::memcpy(f.eth_src, owner.mac, 6);
        std::memcpy(f.sender_mac, owner.mac, 6);
        // A network entry stores the network address; the contested
        // address is the one the request claimed.
        f.sender_ip = owner.mask != 0 ? req.sender_ip : owner.ip;
    } else {
        std::memcpy(f.eth_src, fake.mac, 6);
        std::memcpy(f.sender_mac, fake.mac, 6);
    }
    f.target_ip = f.sender_ip;
    add_reply(v, ARP_OP_REQUEST, 1, f);
}

// The checks of one request, in order; a request that passes one stops
// at its finding.
void inspect(inspect_verdict &v, const pair_table &t, const guard_options &o, const fake_mac_state &fake)
{
    arp_fields &f = v.request;
    note(v, finding::who_has);
    if (!mac_eq(f.eth_src, f.sender_mac))
        note(v, finding::mismatch_sender);
    if (!mac_eq(f.target_mac, zero_mac))
        note(v, finding::nonzero_target);
    if (!mac_eq(f.eth_dst, broadcast_mac))
        note(v, finding::nonbcast_target);

    if (!t.entries.empty() && mac_eq(f.eth_src, t.entries[0].mac))
        return note(v, finding::my_mac);
    if (mac_eq(f.eth_src, fake.mac))
        return note(v, finding::fake_mac);
    if (o.regen_secs > 0 && mac_eq(f.eth_src, fake.previous))
        return note(v, finding::prefake_mac);

    if (f.sender_ip == 0) {
        f.sender_ip = f.target_ip;
        note(v, finding::weird_gratuitous);
    }

    const pair_match m = match_pairs(t, f.eth_src, f.eth_dst, f.sender_ip, f.target_ip);
    v.match = m;
    note(v, finding::matched);
    const auto &e = t.entries;

    if (m.sender_mac >= 0 && m.sender_mac == m.target_ip && f.sender_ip == f.target_ip)
        return note(v, finding::good_gratuitous);
    if (m.sender_ip >= 0 && mac_eq(e[static_cast<size_t>(m.sender_ip)].mac, zero_mac)) {
        note(v, finding::zero_mac);
        if (!o.no_subst)
            return;
    }
    if (m.sender_mac >= 0 && e[static_cast<size_t>(m.sender_mac)].ip == 0) {
        note(v, finding::zero_ip);
        if (!o.no_subst)
            return;
    }
    if (m.sender_mac >= 0 && m.sender_mac == m.sender_ip && (m.target_ip >= 0 || !o.duplex))
        return note(v, finding::good_pair);

    int faults = 0;
    if (m.sender_mac < 0 && m.sender_ip < 0) {
        note(v, finding::new_pair);
        faults++;
        if (o.grant)
            return;
    }
    if (m.sender_mac >= 0 && m.sender_mac != m.sender_ip) {
        note(v, finding::bad_ip);
        faults++;
    }
    if (m.sender_ip >= 0 && m.sender_ip != m.sender_mac) {
        note(v, finding::bad_mac);
        faults++;
    }
    if (f.sender_ip == f.target_ip) {
        note(v, finding::bad_gratuitous);
        if (o.hidden)
            return;
    }
    if (m.target_ip < 0)
        note(v, finding::bad_target_ip);

    v.answered = true;
    v.offence = faults > 0;
    plan_counter_replies(v, faults, t, o, fake);
}

}  // namespace

inspect_verdict inspect_request(const arp_packet &p, const pair_table &t, const guard_options &o,
                                const fake_mac_state &fake) noexcept
{
    inspect_verdict v;
    v.request = p.fields;
    if (p.op == ARP_OP_REPLY)
        return v;
    if (p.op != ARP_OP_REQUEST) {
        v.warning = {"wrong arp op:", p.op};
        return v;
    }
    inspect(v, t, o, fake);
    return v;
}
