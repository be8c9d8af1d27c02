// What the relay does with one datagram: pure decisions over the bytes and
// the settings, with the datagram rewritten in place.  No socket is touched;
// the caller sends what it is told to.
#pragma once

#include "boot/common/interface_choice.h"
#include "boot/relay/relay_config.h"

#include <cstdint>
#include <netinet/in.h>

// Where and how to send the (rewritten) datagram: a request to the server;
// a reply either unicast to yiaddr with an ARP entry set first, or, for a
// client that asked for it, broadcast out of the interface facing it.
struct relay_send {
    struct in_addr to;          // destination address
    uint16_t port;              // destination port, host order
    int set_arp;                // install an ARP entry first (unicast replies)
    struct in_addr arp_ip;
    const uint8_t *arp_hw;      // points into the datagram
    int arp_len;
    int broadcast;              // `to` is 255.255.255.255, sent out of `via`
    const struct boot_interface *via;   // interface facing the client (replies)
};

// Local interface facing an address (find_interface in the program).
using relay_interface_lookup = const struct boot_interface *(*)(struct in_addr);

// Handle `len` bytes received from `from`, port `from_port` (host order),
// in `pkt` (room for bootp_buffer_size bytes).  Returns 1 with `out` filled
// when the datagram is to be sent, 0 when it is dropped.  Logs as the relay
// does.
int relay_packet(uint8_t *pkt, int len, struct in_addr from, uint16_t from_port,
                 const struct relay_config &cfg, relay_interface_lookup find, struct relay_send *out);

// The two directions, for datagrams of at least bootp_min_size bytes.  A
// request is forwarded only below the hop limit; a reply is returned only
// when it comes from the configured server's address and port, so only
// the server's replies set ARP entries or are broadcast.
int relay_request(uint8_t *pkt, struct in_addr from, const struct relay_config &cfg,
                  struct relay_send *out);
int relay_reply(uint8_t *pkt, struct in_addr from, uint16_t from_port, const struct relay_config &cfg,
                relay_interface_lookup find, struct relay_send *out);
