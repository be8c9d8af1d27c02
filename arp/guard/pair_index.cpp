#include "arp/guard/pair_index.h"

#include <cstring>

namespace {

struct side_match {
    int mac = -1;
    int ip = -1;
};

bool holds(const pair_entry &e, uint32_t addr)
{
    return e.ip == (e.mask != 0 ? addr & e.mask : addr);
}

// The first entry holding addr: the first single host, unless a network
// entry before it covers the address.
int first_holder(const pair_table &t, uint32_t addr)
{
    int first = -1;
    auto it = t.by_ip.find(addr);
    if (it != t.by_ip.end())
        first = it->second;
    for (int i : t.networks) {
        if (first >= 0 && i > first)
            break;
        if (holds(t.entries[static_cast<size_t>(i)], addr))
            return i;
    }
    return first;
}

side_match match_side(const pair_table &t, const uint8_t mac[6], uint32_t addr)
{
    side_match m;
    auto it = t.by_mac.find(mac_key(mac));
    if (it != t.by_mac.end()) {
        for (int i : it->second) {
            if (holds(t.entries[static_cast<size_t>(i)], addr)) {
                m.mac = m.ip = i;
                return m;
            }
        }
        m.mac = it->second.front();
    }
    m.ip = first_holder(t, addr);
    return m;
}

}  // namespace

uint64_t mac_key(const uint8_t mac[6])
{
    uint64_t k = 0;
    std::memcpy(&k, mac, 6);
    return k;
}

void clear_pairs(pair_table &t)
{
    t.entries.clear();
    t.by_mac.clear();
    t.by_ip.clear();
    t.networks.clear();
}

void append_pair(pair_table &t, const pair_entry &e)
{
    const int index = static_cast<int>(t.entries.size());
    t.entries.push_back(e);
    try {
        t.by_mac[mac_key(e.mac)].push_back(index);
        if (e.mask != 0)
            t.networks.push_back(index);
        else
            t.by_ip.emplace(e.ip, index);
    } catch (...) {
        clear_pairs(t);  // never leave entries the index does not know
        throw;
    }
}

pair_match match_pairs(const pair_table &t, const uint8_t eth_src[6], const uint8_t eth_dst[6],
                       uint32_t sender_ip, uint32_t target_ip)
{
    const side_match s = match_side(t, eth_src, sender_ip);
    const side_match d = match_side(t, eth_dst, target_ip);
    return pair_match{s.mac, s.ip, d.mac, d.ip};
}
