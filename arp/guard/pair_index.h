// Look-ups in the pair table. The table keeps an index beside its entries
// so that one request costs a few hash look-ups instead of a pass over the
// table, with the same answer a pass in table order gives.
#pragma once

#include <cstdint>

#include "arp/guard/guard_state.h"

// Empties the table and its index.
void clear_pairs(pair_table &t);

// Appends an entry and indexes it; may throw std::bad_alloc.
void append_pair(pair_table &t, const pair_entry &e);

// Table entries (indices, -1 for none) that a request matched.
struct pair_match {
    int sender_mac = -1;
    int sender_ip = -1;
    int target_mac = -1;
    int target_ip = -1;
};

// For each side (Ethernet source with sender address, Ethernet destination
// with target address): the first entry matching MAC and address is both
// the MAC entry and the address entry; without one, the MAC entry is the
// first entry with that MAC and the address entry the first entry holding
// that address (network entries compare the address under their mask).
pair_match match_pairs(const pair_table &t, const uint8_t eth_src[6], const uint8_t eth_dst[6],
                       uint32_t sender_ip, uint32_t target_ip);

// A MAC as a word: its six bytes, the top two bytes zero.
uint64_t mac_key(const uint8_t mac[6]);
