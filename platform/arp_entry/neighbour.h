// Static IPv4 neighbour (ARP) entries through rtnetlink.
//
// This is the exchange the boot services need to unicast a reply to a client
// that has no address yet: look up how an address is reached, then install
// or replace a permanent entry mapping it to a hardware address on the
// interface that reaches it.  Every call is non-blocking: the kernel answers
// rtnetlink requests while the request is being sent, so the answer is read
// without waiting; a missing answer is reported, never waited for.
#pragma once

#include <cstdint>
#include <ctime>
#include <netinet/in.h>
#include <sys/types.h>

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
    int has_entry;        // a neighbour entry for the address already exists there
};

// Look up the route to `ip` (and the link and neighbour entry behind it).
// `seq` numbers the request.  NBR_OK, NBR_REFUSED or NBR_NO_ANSWER.
int nbr_get(int fd, uint32_t seq, struct in_addr ip, struct nbr_route *out);

// Install (replace = 0) or replace (replace = 1) a permanent entry for `ip`
// with hardware address `hw` of `len` bytes on interface `ifindex`.  An
// install over an existing entry fails with EEXIST.
int nbr_put(int fd, uint32_t seq, int ifindex, struct in_addr ip,
            const uint8_t *hw, int len, int replace);

// Remove the entry for `ip` on `ifindex`, but only while it is still the
// permanent entry for `hw` that nbr_put made.  NBR_OK also when nothing
// was removed.
int nbr_remove_if_ours(int fd, uint32_t seq, int ifindex, struct in_addr ip,
                       const uint8_t *hw, int len);

// Have the entry removed at `expiry` (CLOCK_MONOTONIC).  The removal is done
// by a detached helper process started on first use, so it happens also
// after the caller has exited; a later call for the same interface and
// address moves the time.  Never blocks.  0, or -1 with errno.
int nbr_expire_at(int ifindex, struct in_addr ip, const uint8_t *hw, int len,
                  const struct timespec *expiry);

// Process id of the expiry helper, or -1 when none was started.
pid_t nbr_expiry_helper(void);
