// IPv4 neighbour (ARP) entries through rtnetlink.
//
// This is the exchange the boot services need to unicast a reply to a client
// that has no address yet: look up how an address is reached and what entry
// the kernel holds for it, then create or replace an entry mapping it to a
// hardware address on the interface that reaches it.  The entries written
// here are dynamic ones (NUD_STALE): the kernel sends through such an entry
// at once, then re-verifies it by itself and collects it when it is no
// longer confirmed, so nothing has to remove it later.  Every call is
// non-blocking: the kernel answers rtnetlink requests while the request is
// being sent, so the answer is read without waiting; a missing answer is
// reported, never waited for.
#pragma once

#include "platform/arp_entry/entry_policy.h"

#include <cstdint>
#include <netinet/in.h>

// Results of the calls below.
enum {
    NBR_OK = 0,
    NBR_REFUSED = -1,    // the request could not be sent or the kernel refused it; errno tells why
    NBR_NO_ANSWER = -2,  // no answer was waiting; errno tells why (EAGAIN)
};

// Open the rtnetlink socket (non-blocking, close-on-exec).  -1 with errno.
int nbr_open(void);

// Bytes of unread messages waiting on the socket (0 on error).
int nbr_pending(int fd);

// Read and throw away whatever is waiting, `chunk` bytes at a time.
void nbr_discard_pending(int fd, int chunk);

// How the kernel reaches an address.
struct nbr_route {
    struct in_addr dst;   // destination of the matching route (network order)
    int dst_len;          // its prefix length
    int gateway;          // the route goes through a gateway
    int ifindex;          // outgoing interface
    unsigned if_type;     // its link type (ARPHRD_*)
    int lan;              // a unicast route on a LAN type that uses ARP (Ethernet, 802.x, FDDI)
    nbr_entry entry;      // the neighbour entry for the address there, if any
};

// Look up the route to `ip` (and the link and neighbour entry behind it).
// `seq` numbers the request.  NBR_OK, NBR_REFUSED or NBR_NO_ANSWER.
int nbr_get(int fd, uint32_t seq, struct in_addr ip, struct nbr_route *out);

// Write a dynamic entry for `ip` with hardware address `hw` of `len` bytes
// on interface `ifindex`: a new one (replace = 0), refused with EEXIST when
// an entry is there, or one that replaces the entry there (replace = 1).
int nbr_put(int fd, uint32_t seq, int ifindex, struct in_addr ip,
            const uint8_t *hw, int len, int replace);
