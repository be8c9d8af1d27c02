#include "arp/guard/frame_decode.h"

#include <cstring>

namespace {

uint16_t read16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

frame_reading refused(const char *text, uint16_t value)
{
    frame_reading r;
    r.warning = {text, value};
    return r;
}

}  // namespace

frame_reading decode_arp_frame(const uint8_t *p, size_t caplen) noexcept
{
    if (p == nullptr || caplen < ARP_FRAME_LEN)
        return {};
    const uint16_t type = read16(p + 12);
    if (type != ETHERTYPE_ARP_FRAME)
        return refused("wrong ethertype:", type);
    const uint16_t hw = read16(p + 14);
    if (hw != ARP_HW_ETHERNET)
        return refused("wrong hw address:", hw);
    const uint16_t proto = read16(p + 16);
    if (proto != ARP_PROTO_IPV4)
        return refused("wrong proto address:", proto);

    // Filled in place: the fields are copied once, into the result.
    frame_reading r;
    arp_packet &a = r.packet.emplace();
    a.op = read16(p + 20);
    arp_fields &f = a.fields;
    std::memcpy(f.eth_dst, p, 6);
    std::memcpy(f.eth_src, p + 6, 6);
    std::memcpy(f.sender_mac, p + 22, 6);
    std::memcpy(&f.sender_ip, p + 28, 4);
    std::memcpy(f.target_mac, p + 32, 6);
    std::memcpy(&f.target_ip, p + 38, 4);
    return r;
}
