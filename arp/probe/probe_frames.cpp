#include "arp/probe/probe_frames.h"

#include <net/ethernet.h>
#include <netinet/in.h>

#include <cstdlib>

namespace {

constexpr uint16_t arp_hardware_ethernet = 1;
constexpr uint16_t arp_op_request = 1;
constexpr uint16_t arp_op_reply = 2;
constexpr uint8_t ipv4_length = 4;
constexpr uint8_t icmp_echo_request = 8;
constexpr uint8_t probe_ttl = 64;
constexpr uint16_t icmp_probe_ip_length = LIBNET_IPV4_H + LIBNET_ICMPV4_ECHO_H;   // 28

const uint8_t all_ones_mac[mac_len] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
const uint8_t all_zero_mac[mac_len] = {0, 0, 0, 0, 0, 0};

// Keeps the tag of a layer that was built; -1 means the builder failed.
bool built(libnet_ptag_t tag, int32_t &keep)
{
    if (tag == -1)
        return false;
    keep = tag;
    return true;
}

void build_arp_probe(probe_state &st, FILE *err)
{
    probe_settings &s = st.settings;
    probe_run &r = st.run;
    libnet_t *l = st.link.get();
    const uint8_t *sender_ip = reinterpret_cast<const uint8_t *>(&s.source_ip);
    const uint8_t *target_ip = reinterpret_cast<const uint8_t *>(&s.target_ip);

    if (!built(libnet_build_arp(arp_hardware_ethernet, ETHERTYPE_IP, mac_len, ipv4_length,
                                s.send_replies ? arp_op_reply : arp_op_request, s.source_mac,
                                sender_ip, s.unsolicited ? all_ones_mac : all_zero_mac, target_ip,
                                nullptr, 0, l, r.arp_tag),
               r.arp_tag)) {
        std::fprintf(err, "linkprobe: libnet_build_arp(): %s\n", libnet_geterror(l));
        s.stop_requested = 1;
    }
    if (!built(libnet_build_ethernet(s.target_mac, s.source_mac, ETHERTYPE_ARP, nullptr, 0, l,
                                     r.ethernet_tag),
               r.ethernet_tag)) {
        std::fprintf(err, "linkprobe: libnet_build_ethernet(): %s\n", libnet_geterror(l));
        s.stop_requested = 1;
    }
}

void build_icmp_probe(probe_state &st, uint16_t id, uint16_t sequence, FILE *err)
{
    probe_settings &s = st.settings;
    probe_run &r = st.run;
    libnet_t *l = st.link.get();

    if (!built(libnet_build_icmpv4_echo(icmp_echo_request, 0, 0, id, sequence, nullptr, 0, l,
                                        r.icmp_tag),
               r.icmp_tag)) {
        std::fprintf(err, "libnet_build_icmpv4_echo(): %s\n", libnet_geterror(l));
        s.stop_requested = 1;
    }
    if (!built(libnet_build_ipv4(icmp_probe_ip_length, 0, id, 0, probe_ttl, IPPROTO_ICMP, 0,
                                 s.source_ip, s.target_ip, nullptr, 0, l, r.ipv4_tag),
               r.ipv4_tag)) {
        std::fprintf(err, "libnet_build_ipv4(): %s\n", libnet_geterror(l));
        s.stop_requested = 1;
    }
    if (!built(libnet_build_ethernet(s.target_mac, s.source_mac, ETHERTYPE_IP, nullptr, 0, l,
                                     r.ethernet_tag),
               r.ethernet_tag)) {
        std::fprintf(err, "libnet_build_ethernet(): %s\n", libnet_geterror(l));
        s.stop_requested = 1;
    }
}

} // namespace

void send_probe(probe_state &st, uint32_t index, FILE *out, FILE *err)
{
    probe_settings &s = st.settings;
    probe_run &r = st.run;

    if (s.probe_mode == probe_mode_t::ip_probe)
        build_arp_probe(st, err);
    else
        build_icmp_probe(st, static_cast<uint16_t>(std::rand() & 0xffff),
                         static_cast<uint16_t>(index & 0xffff), err);

    if (s.verbosity > 1 && monotonic_now(s, &r.last_sent_at, err) == 0)
        std::fprintf(out, "linkprobe: sending packet at time %ld.%09ld\n",
                     static_cast<long>(r.last_sent_at.tv_sec), r.last_sent_at.tv_nsec);
    if (libnet_write(st.link.get()) == -1) {
        std::fprintf(err, "linkprobe: libnet_write(): %s\n", libnet_geterror(st.link.get()));
        s.stop_requested = 1;
    }
    monotonic_now(s, &r.last_sent_at, err);
    r.sent_count++;
}
