#include "arp/guard/pair_index.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// The table pass the index stands for: every entry in order, the first
// entry matching MAC and address taking both roles.
pair_match linear_match(const pair_table &t, const uint8_t src[6], const uint8_t dst[6], uint32_t sip, uint32_t tip)
{
    pair_match m;
    bool sender_full = false, target_full = false;
    for (int i = 0; i < static_cast<int>(t.entries.size()); i++) {
        const pair_entry &e = t.entries[static_cast<size_t>(i)];
        uint32_t s = e.mask ? sip & e.mask : sip;
        uint32_t d = e.mask ? tip & e.mask : tip;
        if (std::memcmp(e.mac, src, 6) == 0) {
            if (m.sender_mac < 0)
                m.sender_mac = i;
            if (!sender_full && e.ip == s)
                m.sender_mac = m.sender_ip = i, sender_full = true;
        }
        if (std::memcmp(e.mac, dst, 6) == 0) {
            if (m.target_mac < 0)
                m.target_mac = i;
            if (!target_full && e.ip == d)
                m.target_mac = m.target_ip = i, target_full = true;
        }
        if (m.sender_ip < 0 && e.ip == s)
            m.sender_ip = i;
        if (m.target_ip < 0 && e.ip == d)
            m.target_ip = i;
    }
    return m;
}

void set_mac(uint8_t out[6], int pick)
{
    static const uint8_t macs[][6] = {
        {0, 0x11, 0, 0, 0, 1}, {0, 0x11, 0, 0, 0, 2}, {0, 0x11, 0, 0, 0, 3}, {0, 0x11, 0, 0, 0, 4},
        {0, 0, 0, 0, 0, 0},    {0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
    };
    std::memcpy(out, macs[pick % 6], 6);
}

uint32_t pick_ip(int pick)
{
    static const uint32_t ips[] = {0x0a000001, 0x0a000002, 0x0a000005, 0x0a000105, 0x0a000106, 0};
    return htonl(ips[pick % 6]);
}

std::string text(const pair_match &m)
{
    return std::to_string(m.sender_mac) + "," + std::to_string(m.sender_ip) + "," + std::to_string(m.target_mac) +
           "," + std::to_string(m.target_ip);
}

TEST(PairIndex, AgreesWithAPassInTableOrder)
{
    std::mt19937 rng(7);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    static const uint32_t masks[] = {0, 0, 0, htonl(0xffffff00), htonl(0xfffffffc), htonl(0xffff0000)};
    for (int round = 0; round < 3000; round++) {
        pair_table t;
        int n = pick(25);
        for (int i = 0; i < n; i++) {
            pair_entry e;
            set_mac(e.mac, pick(6));
            e.mask = masks[pick(6)];
            e.ip = pick_ip(pick(6)) & (e.mask ? e.mask : 0xffffffffu);
            append_pair(t, e);
        }
        for (int q = 0; q < 20; q++) {
            uint8_t src[6], dst[6];
            set_mac(src, pick(6));
            set_mac(dst, pick(6));
            uint32_t sip = pick_ip(pick(6)), tip = pick_ip(pick(6));
            ASSERT_EQ(text(match_pairs(t, src, dst, sip, tip)), text(linear_match(t, src, dst, sip, tip)))
                << "round " << round << " query " << q;
        }
    }
}

TEST(PairIndex, ClearForgetsEverything)
{
    pair_table t;
    pair_entry e;
    set_mac(e.mac, 0);
    e.ip = pick_ip(0);
    append_pair(t, e);
    clear_pairs(t);
    uint8_t src[6];
    set_mac(src, 0);
    EXPECT_EQ(text(match_pairs(t, src, src, e.ip, e.ip)), "-1,-1,-1,-1");
}

}  // namespace
