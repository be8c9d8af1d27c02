// Which change a neighbour entry that is already there allows: a pure
// decision over the entry the kernel holds and the mapping a caller wants.
//
// Entries the kernel never ages (permanent, no-ARP, managed, learned by an
// outside agent) are someone's configuration and are never changed.  A
// dynamic entry for another hardware address is replaced only for a caller
// that trusts its mapping; any other caller may only create an entry where
// none exists.
#pragma once

#include <cstdint>

constexpr int nbr_hw_max = 32;   // longest hardware address read back from an entry

// A neighbour entry as the kernel reports it.
struct nbr_entry {
    bool exists = false;
    uint16_t state = 0;          // NUD_* state
    uint8_t flags = 0;           // NTF_* flags
    uint32_t ext_flags = 0;      // NTF_EXT_* flags
    uint8_t hw[nbr_hw_max] = {};
    int hw_len = 0;              // 0: no usable address (an incomplete or failed entry)
};

enum class nbr_choice {
    create,         // nothing there: make the entry
    replace,        // write the entry over the one there
    already_set,    // the entry there maps the address to this hardware address
    keep_fixed,     // an entry the kernel never ages, for another hardware address
    keep_dynamic,   // a dynamic entry for another hardware address, and no trust
};

// Whether the kernel never ages or collects the entry.
bool nbr_fixed(const nbr_entry &e);

// What to do to map the entry's address to `hw` (`len` bytes) when `now` is
// what the kernel holds for it.  `trusted`: the caller vouches for the
// mapping.
nbr_choice nbr_choose(const nbr_entry &now, const uint8_t *hw, int len, bool trusted);
