// Temporary ARP entries, so that a reply can be unicast to a client that
// has no address yet.
#pragma once

#include <cstdint>
#include <netinet/in.h>

constexpr int arp_entry_lifetime = 1200;   // seconds an entry lives (20 minutes)

// Install a static entry mapping `ip_address` to `hw_address` (`length`
// bytes) on the interface that reaches it, replacing an entry already there
// and restarting its lifetime.  0 on success; 1 when the address cannot be
// given an entry (reached through a gateway, not on a LAN, or the look-up
// failed) and -1 when the change was refused, each logged at warning level.
// Ends the program when the neighbour socket cannot be opened.
int set_arp_entry(struct in_addr ip_address, const uint8_t *hw_address, int length);
