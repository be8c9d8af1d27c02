#include "arp/guard/frame_decode.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/ether.h>

#include <cstring>

#include "arp/guard/guard_test_support.h"

namespace {

TEST(FrameDecode, FieldsAtFixedOffsetsWhateverTheLengthsAndPadding)
{
    auto frame = arp_frame(3, "00:11:22:33:44:66", "00:11:22:33:44:55", "00:99:99:99:99:01", "10.0.0.5",
                           "00:11:22:33:44:77", "10.0.0.6");
    frame[18] = 0;               // address lengths are not examined
    frame[19] = 9;
    frame.resize(60, 0xee);      // padding to the Ethernet minimum is ignored
    const frame_reading r = decode_arp_frame(frame.data(), frame.size());
    ASSERT_TRUE(r.packet.has_value());
    EXPECT_EQ(r.packet->op, 3);  // any operation is read: the inspection decides

    arp_fields want;
    std::memcpy(want.eth_dst, ether_aton("00:11:22:33:44:66")->ether_addr_octet, 6);
    std::memcpy(want.eth_src, ether_aton("00:11:22:33:44:55")->ether_addr_octet, 6);
    std::memcpy(want.sender_mac, ether_aton("00:99:99:99:99:01")->ether_addr_octet, 6);
    std::memcpy(want.target_mac, ether_aton("00:11:22:33:44:77")->ether_addr_octet, 6);
    inet_pton(AF_INET, "10.0.0.5", &want.sender_ip);
    inet_pton(AF_INET, "10.0.0.6", &want.target_ip);
    EXPECT_TRUE(r.packet->fields == want);
}

}  // namespace
