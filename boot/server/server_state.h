// Process-wide state of the BOOTP server, owned by main for the life of the
// process and used by request handling.
#pragma once

#include "boot/common/bootp.h"

#include <netinet/in.h>

#include <cstdint>

constexpr int server_name_size = 256;

extern char server_name[server_name_size];  // name the server answers for
extern struct in_addr server_address;       // its first address
extern uint16_t server_port;                // "bootps", network order
extern uint16_t client_port;                // "bootpc", network order
extern int bootp_socket;                    // descriptor 0 under the super-server
extern uint8_t packet_buffer[bootp_buffer_size];
extern int packet_length;                   // received, then sent

// How a reply leaves the server: replaced in tests.
struct reply_link {
    // Sends length bytes of packet to dest:port (network order); -1 on failure.
    int (*send)(const uint8_t *packet, int length, struct in_addr dest, uint16_t port);
    // Installs the temporary ARP entry of a client without an address.
    int (*set_arp)(struct in_addr ip, const uint8_t *hw, int length);
    // The address of the local interface that faces dest; false for none.
    bool (*interface_address)(struct in_addr dest, struct in_addr *local);
};
extern reply_link bootp_link;
