// Reading a captured frame as an Ethernet/IPv4 ARP packet: the fields at
// their fixed offsets, or the reason the frame is not one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// Bytes of a frame that are read: Ethernet header and an Ethernet/IPv4 ARP
// body.
constexpr size_t ARP_FRAME_LEN = 42;

constexpr uint16_t ETHERTYPE_ARP_FRAME = 0x0806;
constexpr uint16_t ARP_HW_ETHERNET = 1;
constexpr uint16_t ARP_PROTO_IPV4 = 0x0800;
constexpr uint16_t ARP_OP_REQUEST = 1;
constexpr uint16_t ARP_OP_REPLY = 2;

// The addresses of an ARP frame. Addresses in network order.
struct arp_fields {
    uint8_t eth_dst[6] = {};
    uint8_t eth_src[6] = {};
    uint8_t sender_mac[6] = {};
    uint32_t sender_ip = 0;
    uint8_t target_mac[6] = {};
    uint32_t target_ip = 0;
    bool operator==(const arp_fields &) const = default;
};

struct arp_packet {
    uint16_t op = 0;
    arp_fields fields;
};

// A frame that is refused with a warning: the text, and the value it shows
// in "0x%x" form.
struct frame_warning {
    const char *text = nullptr;
    uint16_t value = 0;
};

struct frame_reading {
    std::optional<arp_packet> packet;
    // Without a packet: why (no text for a frame shorter than ARP_FRAME_LEN,
    // which is dropped silently).
    frame_warning warning;
};

// Reads `caplen` captured bytes. The address lengths are not examined and
// bytes past ARP_FRAME_LEN are ignored; any operation is read.
frame_reading decode_arp_frame(const uint8_t *bytes, size_t caplen) noexcept;
