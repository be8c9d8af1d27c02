// The BOOTP message as both boot daemons see it.
//
// All multi-byte numbers are in network byte order; addresses are IPv4 in
// network order.  A datagram is received into a buffer of `bootp_buffer_size`
// bytes and is ignored when shorter than `bootp_min_size`; the vendor area
// runs from `bootp_off_vend` to the end of the datagram.
//
// The fields are read and written through the accessors below, which copy
// bytes and so work on any buffer position; `struct bootp` gives the same
// layout to code that builds a whole message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>

constexpr int BOOTREQUEST = 1;
constexpr int BOOTREPLY = 2;

constexpr size_t bootp_buffer_size = 1536;  // receive buffer of both daemons
constexpr size_t bootp_min_size = 300;      // the fixed BOOTP message size

// Default ports when the "bootps" and "bootpc" services are unknown.
constexpr uint16_t bootp_server_port_default = 67;
constexpr uint16_t bootp_client_port_default = 68;

// Field offsets.
constexpr size_t bootp_off_op = 0;
constexpr size_t bootp_off_htype = 1;
constexpr size_t bootp_off_hlen = 2;
constexpr size_t bootp_off_hops = 3;
constexpr size_t bootp_off_xid = 4;
constexpr size_t bootp_off_secs = 8;
constexpr size_t bootp_off_unused = 10;
constexpr size_t bootp_off_ciaddr = 12;
constexpr size_t bootp_off_yiaddr = 16;
constexpr size_t bootp_off_siaddr = 20;
constexpr size_t bootp_off_giaddr = 24;
constexpr size_t bootp_off_chaddr = 28;
constexpr size_t bootp_off_sname = 44;
constexpr size_t bootp_off_file = 108;
constexpr size_t bootp_off_vend = 236;

constexpr size_t bootp_chaddr_size = 16;
constexpr size_t bootp_sname_size = 64;
constexpr size_t bootp_file_size = 128;
constexpr size_t bootp_vend_min_size = 64;

// Magic cookies at the start of the vendor area.
constexpr uint8_t vm_rfc1048[4] = {99, 130, 83, 99};
constexpr uint8_t vm_cmu[4] = {'C', 'M', 'U', 0};

struct bootp {
    uint8_t bp_op;
    uint8_t bp_htype;
    uint8_t bp_hlen;
    uint8_t bp_hops;
    uint32_t bp_xid;
    uint16_t bp_secs;
    uint16_t bp_unused;
    struct in_addr bp_ciaddr;
    struct in_addr bp_yiaddr;
    struct in_addr bp_siaddr;
    struct in_addr bp_giaddr;
    uint8_t bp_chaddr[bootp_chaddr_size];
    char bp_sname[bootp_sname_size];
    char bp_file[bootp_file_size];
    uint8_t bp_vend[bootp_vend_min_size];
};
static_assert(sizeof(struct bootp) == bootp_min_size);
static_assert(offsetof(struct bootp, bp_secs) == bootp_off_secs);
static_assert(offsetof(struct bootp, bp_giaddr) == bootp_off_giaddr);
static_assert(offsetof(struct bootp, bp_chaddr) == bootp_off_chaddr);
static_assert(offsetof(struct bootp, bp_file) == bootp_off_file);
static_assert(offsetof(struct bootp, bp_vend) == bootp_off_vend);

// Accessors over a buffer that holds at least bootp_min_size bytes.
inline uint16_t bootp_get16(const uint8_t *pkt, size_t off)
{
    return static_cast<uint16_t>((pkt[off] << 8) | pkt[off + 1]);
}

// The broadcast bit of the two bytes at bootp_off_unused (the flags of
// later BOOTP revisions): a client that cannot take a unicast before it is
// configured sets it, and a reply sent to it directly is then broadcast.
constexpr uint16_t bootp_broadcast_bit = 0x8000;

inline bool bootp_broadcast_requested(const uint8_t *pkt)
{
    return (bootp_get16(pkt, bootp_off_unused) & bootp_broadcast_bit) != 0;
}

inline struct in_addr bootp_get_addr(const uint8_t *pkt, size_t off)
{
    struct in_addr a;
    std::memcpy(&a, pkt + off, sizeof a);
    return a;
}

inline void bootp_set_addr(uint8_t *pkt, size_t off, struct in_addr a)
{
    std::memcpy(pkt + off, &a, sizeof a);
}
