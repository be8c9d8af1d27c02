// Choice of the local interface that faces an address.
#pragma once

#include <cstddef>
#include <net/if.h>
#include <netinet/in.h>

struct boot_interface {
    char name[IFNAMSIZ + 1];
    struct in_addr addr;       // its IPv4 address, network order
};

constexpr size_t interface_list_size = 320;   // bytes of the interface list read
constexpr int interface_min_match = 8;        // leading bits in common, at least

// Leading bits (0..32) that two addresses in network order have in common.
int common_prefix_bits(struct in_addr a, struct in_addr b);

// Among `count` interfaces, the one whose address has the most leading bits
// in common with `address`, if at least 8; the earlier one on a tie.
// Null when none qualifies or `address` is 0.
const struct boot_interface *find_interface_among(const struct boot_interface *list, int count,
                                                  struct in_addr address);

// The IPv4 interfaces in a SIOCGIFCONF list of `len` bytes, at most `max`.
int interfaces_from_list(const void *list, size_t len, struct boot_interface *out, int max);

// The same choice over this host's interfaces, read once (into 320 bytes)
// on first use.  Logs "ioctl SIOCGIFCONF" at error level and returns null
// when the list cannot be read; a later call tries again.
const struct boot_interface *find_interface(struct in_addr address);
