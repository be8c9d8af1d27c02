// Any bytes as a datagram received by the relay, in either direction, from
// the server or from elsewhere: the decisions must stay within the
// 1536-byte buffer, what they ask to send must point into the datagram, a
// request is passed on only below the hop limit, only a reply from the
// server is passed on, and it is broadcast exactly when its client asks.
#include "boot/common/boot_log.h"
#include "boot/relay/relay_forward.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const boot_interface interfaces[] = {
    {"eth0", {htonl(0x0a010201)}},    // 10.1.2.1
    {"eth1", {htonl(0xc0a80501)}},    // 192.168.5.1
};

const boot_interface *lookup(struct in_addr a)
{
    return find_interface_among(interfaces, 2, a);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static uint8_t packet[bootp_buffer_size];
    if (size > bootp_buffer_size)
        size = bootp_buffer_size;
    if (size > 0)
        std::memcpy(packet, data, size);
    log_setup(0);
    debug_level = 2;   // every decision path, nothing written
    relay_config cfg;
    cfg.own_addr.s_addr = htonl(0x0a090909);
    cfg.server_addr.s_addr = htonl(0x0a140002);
    struct in_addr from = {htonl(0x0a010232)};
    uint16_t from_port = bootp_client_port_default;
    if (size > 0) {
        // Let the input pick the limits and the sender too.
        cfg.max_hops = data[0] % 17;
        cfg.min_wait = data[size - 1] % 61;
        unsigned sender = data[size - 1] / 61;   // 0 to 4
        if (sender & 1)
            from = cfg.server_addr;
        if (sender & 2)
            from_port = cfg.server_port;
    }
    bool from_server = from.s_addr == cfg.server_addr.s_addr && from_port == cfg.server_port;
    relay_send out;
    uint8_t op = size > 0 ? packet[0] : 0;
    uint8_t hops = size > 3 ? packet[3] : 0;
    if (relay_packet(packet, static_cast<int>(size), from, from_port, cfg, lookup, &out)) {
        if (size < bootp_min_size)
            std::abort();
        if (op == BOOTREQUEST && (hops >= cfg.max_hops || packet[3] != hops + 1))
            std::abort();
        if (op == BOOTREPLY && !from_server)
            std::abort();
        if (out.set_arp && (out.arp_len < 0 || out.arp_len > 8 || out.arp_hw != packet + bootp_off_chaddr))
            std::abort();
        // A reply is either broadcast, without an entry, out of a local
        // interface because the client asked, or unicast with an entry.
        bool asked = bootp_broadcast_requested(packet);
        if (op == BOOTREPLY && (out.broadcast != (asked ? 1 : 0) || out.set_arp == out.broadcast))
            std::abort();
        if (out.broadcast && (out.to.s_addr != htonl(INADDR_BROADCAST) || out.via < interfaces ||
                              out.via > interfaces + 1))
            std::abort();
    }
    return 0;
}
