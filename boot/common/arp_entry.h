// Temporary ARP entries, so that a reply can be unicast to a client that
// has no address yet.
#pragma once

#include <cstdint>
#include <netinet/in.h>

// Map `ip_address` to `hw_address` (`length` bytes) on the interface that
// reaches it.  The entry made is a dynamic one that the kernel re-verifies
// and collects by itself.  An entry already there is never changed when the
// kernel does not age it (a permanent one, say); a dynamic one for another
// hardware address is replaced only when `trusted` (the reply comes from
// the server's own host table, or to the relay from its configured server),
// so an untrusted reply can only create an entry where none exists.
// 0 when the entry is set or was already; 1 when the address cannot be
// given the entry (reached through a gateway, not on a LAN, the look-up
// failed, or another entry there is kept) and -1 when the change was
// refused, each logged at warning level.  Ends the program when the
// neighbour socket cannot be opened.
int set_arp_entry(struct in_addr ip_address, const uint8_t *hw_address, int length, bool trusted);
