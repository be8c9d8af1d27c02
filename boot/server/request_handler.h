// What the server does with one datagram: pure decisions over the bytes,
// the server's identity and the look-ups it is given.  A BOOTREQUEST is
// edited in place into its BOOTREPLY; a BOOTREPLY is passed on.  No socket
// or neighbour entry is touched: the caller carries out the returned plan.
#pragma once

#include "boot/common/interface_choice.h"
#include "boot/server/host_entry.h"

#include <netinet/in.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

constexpr size_t boot_path_size = 1024;

// Who the server is.
struct server_identity {
    const char *name;           // the name it answers for; written into an empty sname
    struct in_addr address;     // siaddr when no local interface faces the destination
    uint16_t server_port;       // "bootps", network order
    uint16_t client_port;       // "bootpc", network order
    int debug_level;            // thresholds of the request messages
};

// What the decisions read besides the datagram.
struct request_lookups {
    // Host database: borrowed entries, null when unknown.
    host_entry *(*by_hwaddr)(unsigned type, const uint8_t *address);
    host_entry *(*by_ip)(struct in_addr address);
    // The local interface that faces an address (find_interface); null for none.
    const struct boot_interface *(*interface)(struct in_addr address);
    // Size of a regular file readable by others, -1 for any other path
    // (public_file_size).
    long (*public_size)(const char *path);
};

// What to do with the datagram once it has been handled.
struct reply_plan {
    bool send = false;              // false: dropped
    const uint8_t *bytes = nullptr; // the reply: the datagram's buffer, rewritten
    int length = 0;                 // bytes to send
    struct in_addr to = {};         // destination
    uint16_t port = 0;              // destination port, network order
    bool trusted = false;           // built from our own table (false: a reply passed on)
    bool set_neighbour = false;     // install the client's neighbour entry before sending
    struct in_addr neighbour_ip = {};
    const uint8_t *neighbour_hw = nullptr;   // the datagram's chaddr
    int neighbour_len = 0;          // hlen, at most 8
    // A reply to a client that asked for a broadcast and is answered
    // directly: `to` is the limited broadcast address, and the reply leaves
    // through interface `ifindex` (where the request arrived) or, when that
    // is 0, through the interface `via` (the one facing yiaddr).
    bool broadcast = false;
    unsigned ifindex = 0;
    const struct boot_interface *via = nullptr;
};

// One datagram of `length` bytes (at least bootp_min_size) in `packet`,
// which has room for bootp_buffer_size bytes (those past the datagram are
// cleared), received on interface `arrival` (0: not known): a BOOTREPLY is
// passed on, a BOOTREQUEST answered, anything else dropped without a
// message.
reply_plan handle_datagram(uint8_t *packet, int length, unsigned arrival, const server_identity &self,
                           const request_lookups &look);

// The BOOTREQUEST in packet: its reply, or a drop.
reply_plan answer_request(uint8_t *packet, int length, unsigned arrival, const server_identity &self,
                          const request_lookups &look);
// The BOOTREPLY in packet, passed on.
reply_plan forward_reply(uint8_t *packet, int length, const server_identity &self,
                         const request_lookups &look);
// Where the reply of `length` bytes in packet goes, with siaddr filled in
// for a reply made here (forwarded 0) to a request that arrived on
// interface `arrival`.  A reply that goes to the client directly (ciaddr
// and giaddr 0, no override address) is broadcast when the client set the
// broadcast bit, and otherwise unicast to yiaddr through a neighbour entry.
reply_plan transmit_reply(uint8_t *packet, int length, int forwarded, struct in_addr override_address,
                          unsigned arrival, const server_identity &self, const request_lookups &look);

// Writes the client path of the boot file into the request's file field and
// returns the file's size in bytes (0 when it cannot be found or read by
// others). -1 when the requested name tries to leave the TFTP directory.
long resolve_boot_file(const host_entry *entry, uint8_t *packet, const server_identity &self,
                       const request_lookups &look);

// Reply length of an RFC 1048 reply to a request of received bytes.
int rfc1048_reply_length(const host_entry *entry, const uint8_t *packet, int received, int debug);

// Size of path if it is a regular file readable by others, else -1.
long public_file_size(const char *path);
// The same rule over the file's status.
long public_size_of(const struct stat &st);
