#include "boot/common/bootp.h"
#include "boot/server/host_database.h"
#include "boot/server/host_database_test_support.h"
#include "boot/server/host_table_reader.h"
#include "boot/server/request_handler.h"
#include "boot/server/tag_eval.h"
#include "boot/server/tag_values.h"
#include "boot/server/vendor_options.h"
#include "platform/owners/owners.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Sent {
    std::vector<uint8_t> bytes;
    std::string dest;
    int port;
    bool trusted;
};

in_addr ip(const char *text)
{
    in_addr a{};
    inet_aton(text, &a);
    return a;
}

const boot_interface local_interface = {"eth0", ip("10.1.2.250")};

const boot_interface *any_interface(struct in_addr)
{
    return &local_interface;
}

const uint8_t mac[6] = {0x08, 0x00, 0x20, 0x0a, 0x0b, 0x0c};

struct RequestTest : HostDatabaseTest {
    uint8_t packet_buffer[bootp_buffer_size];
    int packet_length = 0;
    server_identity self = {"bootsrv", ip("10.1.2.200"), htons(67), htons(68), 0};
    request_lookups look = {find_host_by_hwaddr, find_host_by_ip, any_interface, public_file_size};
    unsigned arrival = 0;   // interface index the datagrams arrive on
    // What the plans of the requests handled asked for, in order.
    std::vector<Sent> sent;
    std::vector<std::string> arp_entries;

    // A 300-byte request from the client above with the RFC 1048 cookie.
    void request(int length = 300)
    {
        std::memset(packet_buffer, 0, sizeof packet_buffer);
        packet_buffer[0] = 1;
        packet_buffer[1] = 1;
        packet_buffer[2] = 6;
        std::memcpy(packet_buffer + 28, mac, 6);
        std::memcpy(packet_buffer + 236, "\x63\x82\x53\x63\xff", 5);
        packet_length = length;
    }

    void put_ip(int offset, const char *text)
    {
        in_addr a = ip(text);
        std::memcpy(packet_buffer + offset, &a, 4);
    }

    // Notes what the plan asks for; the bytes must be the datagram's buffer.
    void record(const reply_plan &plan)
    {
        if (plan.set_neighbour) {
            EXPECT_EQ(plan.neighbour_hw, packet_buffer + 28);
            arp_entries.push_back(std::string(inet_ntoa(plan.neighbour_ip)) + "/" +
                                  std::to_string(plan.neighbour_len));
        }
        if (plan.send) {
            EXPECT_EQ(plan.bytes, packet_buffer);
            sent.push_back({std::vector<uint8_t>(plan.bytes, plan.bytes + plan.length),
                            inet_ntoa(plan.to), ntohs(plan.port), plan.trusted});
        }
    }

    std::string answer()
    {
        testing::internal::CaptureStderr();
        record(answer_request(packet_buffer, packet_length, arrival, self, look));
        return testing::internal::GetCapturedStderr();
    }

    void handle()
    {
        testing::internal::CaptureStderr();
        record(handle_datagram(packet_buffer, packet_length, arrival, self, look));
        testing::internal::GetCapturedStderr();
    }
};

} // namespace

TEST_F(RequestTest, KnownClientGetsReplyWithArpEntryAndServerFields)
{
    add("c1:ha=0800200a0b0c:ip=10.1.2.3:sm=255.255.255.0:gw=10.1.2.1:");
    request();
    answer();
    ASSERT_EQ(sent.size(), 1u);
    const auto &r = sent[0].bytes;
    EXPECT_EQ(r.size(), 300u);
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(sent[0].dest, "10.1.2.3");
    EXPECT_EQ(sent[0].port, 68);
    EXPECT_TRUE(sent[0].trusted);
    EXPECT_EQ(arp_entries, std::vector<std::string>{"10.1.2.3/6"});
    in_addr yi, si;
    std::memcpy(&yi, &r[16], 4);
    std::memcpy(&si, &r[20], 4);
    EXPECT_EQ(std::string(inet_ntoa(yi)), "10.1.2.3");
    EXPECT_EQ(std::string(inet_ntoa(si)), "10.1.2.250");
    EXPECT_STREQ(reinterpret_cast<const char *>(&r[44]), "bootsrv");
    const uint8_t opts[] = {0x63, 0x82, 0x53, 0x63, 1, 4, 255, 255, 255, 0, 3, 4, 10, 1, 2, 1, 255, 0};
    EXPECT_EQ(std::memcmp(&r[236], opts, sizeof opts), 0);
}

TEST_F(RequestTest, RequestsThatAreDropped)
{
    add("c1:ha=0800200a0b0c:ip=10.1.2.3:mw=30:");
    request();
    std::strcpy(reinterpret_cast<char *>(packet_buffer + 44), "other");
    answer();
    request();
    packet_buffer[8] = 0;
    packet_buffer[9] = 29; // secs below mw
    answer();
    request();
    packet_buffer[1] = 9; // no such hardware type
    answer();
    request();
    packet_buffer[33] = 0xff; // unknown client
    answer();
    request();
    std::strcpy(reinterpret_cast<char *>(packet_buffer + 108), "/../etc/shadow");
    packet_buffer[9] = 30;
    answer();
    EXPECT_TRUE(sent.empty());
    request();
    packet_buffer[9] = 30;
    answer();
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(RequestTest, CiaddrAndGiaddrDecideWhereTheReplyGoes)
{
    add("c1:ha=0800200a0b0c:ip=10.1.2.3:");
    add("c2:ip=10.1.2.9:");
    request();
    put_ip(12, "10.1.2.9");
    packet_buffer[33] = 0xee; // unknown hardware address, known ciaddr
    answer();
    request();
    put_ip(24, "10.9.0.1");
    answer();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].dest, "10.1.2.9");
    EXPECT_EQ(sent[0].bytes[16], 0); // yiaddr left as received
    EXPECT_EQ(sent[1].dest, "10.9.0.1");
    EXPECT_EQ(sent[1].port, 67);
    EXPECT_TRUE(arp_entries.empty());
}

TEST_F(RequestTest, ForwardedReplyGoesToYiaddrEvenWithGiaddr)
{
    request();
    packet_buffer[0] = 2;
    put_ip(16, "10.1.2.77");
    put_ip(24, "10.9.0.1");
    record(forward_reply(packet_buffer, packet_length, self, look));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dest, "10.1.2.77");
    EXPECT_EQ(sent[0].bytes[20], 0); // siaddr kept
    EXPECT_FALSE(sent[0].trusted);   // passed on, not from our table
    EXPECT_EQ(arp_entries.size(), 1u);
}

// The broadcast bit decides only for a reply that goes to the client
// directly; to a relay it travels in the reply.
TEST_F(RequestTest, BroadcastBitAndWhereTheReplyGoes)
{
    add("c1:ha=0800200a0b0c:ip=10.1.2.3:");
    // Only the lab's addresses have an interface facing them.
    look.interface = [](struct in_addr a) -> const boot_interface * {
        return (ntohl(a.s_addr) >> 24) == 10 ? &local_interface : nullptr;
    };
    struct Case {
        const char *what;
        int op;
        bool flag;
        const char *ciaddr, *giaddr;
        unsigned arrival;
        const char *dest;
        int port;
        bool broadcast;
        unsigned ifindex;
        bool neighbour;
    } cases[] = {
        {"request, bit set", 1, true, "0.0.0.0", "0.0.0.0", 7, "255.255.255.255", 68, true, 7, false},
        {"request, bit set, arrival unknown", 1, true, "0.0.0.0", "0.0.0.0", 0, "255.255.255.255", 68, true, 0,
         false},
        {"request, bit clear", 1, false, "0.0.0.0", "0.0.0.0", 7, "10.1.2.3", 68, false, 0, true},
        {"request, bit set, ciaddr", 1, true, "10.1.2.3", "0.0.0.0", 7, "10.1.2.3", 68, false, 0, false},
        {"request, bit set, giaddr", 1, true, "0.0.0.0", "10.9.0.1", 7, "10.9.0.1", 67, false, 0, false},
        {"passed on, bit set", 2, true, "0.0.0.0", "0.0.0.0", 7, "255.255.255.255", 68, true, 0, false},
        {"passed on, bit set, giaddr", 2, true, "0.0.0.0", "10.9.0.1", 7, "10.1.2.3", 68, false, 0, true},
        {"passed on, bit clear", 2, false, "0.0.0.0", "0.0.0.0", 7, "10.1.2.3", 68, false, 0, true},
        {"passed on, bit set, ciaddr", 2, true, "10.1.2.3", "0.0.0.0", 7, "10.1.2.3", 68, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        request();
        packet_buffer[0] = static_cast<uint8_t>(c.op);
        packet_buffer[10] = c.flag ? 0x80 : 0;
        put_ip(12, c.ciaddr);
        put_ip(16, c.op == 2 ? "10.1.2.3" : "0.0.0.0");
        put_ip(24, c.giaddr);
        arrival = c.arrival;
        testing::internal::CaptureStderr();
        reply_plan plan = handle_datagram(packet_buffer, packet_length, arrival, self, look);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(plan.send);
        EXPECT_EQ(std::string(inet_ntoa(plan.to)), c.dest);
        EXPECT_EQ(ntohs(plan.port), c.port);
        EXPECT_EQ(plan.broadcast, c.broadcast);
        EXPECT_EQ(plan.ifindex, c.ifindex);
        EXPECT_EQ(plan.set_neighbour, c.neighbour);
        if (c.broadcast) {
            EXPECT_EQ(plan.via, &local_interface);
        }
        EXPECT_EQ(plan.bytes[10], c.flag ? 0x80 : 0);   // the bit stays in the reply
        in_addr si;
        std::memcpy(&si, plan.bytes + 20, 4);
        // siaddr: the address of the interface facing the client (not the
        // broadcast address), for a reply made here
        EXPECT_EQ(std::string(inet_ntoa(si)), c.op == 1 ? "10.1.2.250" : "0.0.0.0");
    }
}

TEST_F(RequestTest, SiaddrFromTheEntryTheFacingInterfaceOrTheServerAddress)
{
    add("c1:ha=0800200a0b0c:ip=10.1.2.3:");
    add("c2:ha=0800200a0b0d:ip=10.1.2.4:sa=10.1.2.9:");
    request();
    answer();
    look.interface = [](struct in_addr) -> const boot_interface * { return nullptr; };
    request();
    answer();
    request();
    packet_buffer[33] = 0x0d;
    answer();
    ASSERT_EQ(sent.size(), 3u);
    const char *want[] = {"10.1.2.250", "10.1.2.200", "10.1.2.9"};
    for (int i = 0; i < 3; i++) {
        in_addr si;
        std::memcpy(&si, &sent[i].bytes[20], 4);
        EXPECT_EQ(std::string(inet_ntoa(si)), want[i]) << i;
    }
}

TEST_F(RequestTest, DatagramsByOpAndNothingLeftFromAnEarlierOne)
{
    add("c1:ha=0800200a0b0c:ip=10.1.2.3:ms=1024:ef=/x:");
    request();
    std::memset(packet_buffer + 300, 0xEE, sizeof packet_buffer - 300);
    handle();
    request();
    packet_buffer[0] = 3;
    handle();
    request();
    packet_buffer[0] = 2;
    put_ip(16, "10.1.2.77");
    handle();
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[0].bytes.size(), 1024u);
    EXPECT_TRUE(sent[0].trusted);
    for (size_t i = 300; i < sent[0].bytes.size(); i++)
        ASSERT_NE(sent[0].bytes[i], 0xEE) << i;
    EXPECT_EQ(sent[1].dest, "10.1.2.77");
    EXPECT_EQ(sent[1].bytes[0], 2);
    EXPECT_FALSE(sent[1].trusted);
}

TEST_F(RequestTest, IeeeAddressFoundBitReversed)
{
    add("tr1:ht=6:ha=10000450d030:ip=10.1.2.4:"); // 08:00:20:0a:0b:0c reversed
    request();
    packet_buffer[1] = 6;
    answer();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dest, "10.1.2.4");
}

TEST_F(RequestTest, BadLengthIsLoggedAndLookedUpWithTheTypeLength)
{
    add("c1:ha=0800200a0b0c:ip=10.1.2.3:");
    request();
    packet_buffer[2] = 7;
    std::string log = answer();
    EXPECT_NE(log.find("note(5):   bad addr len from Ethernet address 08:00:20:0A:0B:0C"), std::string::npos) << log;
    EXPECT_EQ(sent.size(), 1u);
}

struct LengthCase {
    const char *entry;
    int received;
    int option57;   // 0: none
    int expected;
};

class ReplyLength : public RequestTest, public testing::WithParamInterface<LengthCase> {};

TEST_P(ReplyLength, FromMessageSizeOrOption57)
{
    const LengthCase &c = GetParam();
    host_entry *e = add(c.entry);
    request(c.received);
    if (c.option57) {
        uint8_t opt[] = {57, 2, static_cast<uint8_t>(c.option57 >> 8), static_cast<uint8_t>(c.option57), 255};
        std::memcpy(packet_buffer + 240, opt, sizeof opt);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(rfc1048_reply_length(e, packet_buffer, c.received, self.debug_level), c.expected);
    testing::internal::GetCapturedStderr();
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyLength, testing::Values(
    LengthCase{"a:ip=10.0.0.1:", 300, 576, 534},
    LengthCase{"a:ip=10.0.0.1:", 300, 342, 300},
    LengthCase{"a:ip=10.0.0.1:", 400, 0, 400},
    LengthCase{"a:ip=10.0.0.1:", 300, 65535, 1536},
    LengthCase{"a:ip=10.0.0.1:ms=1024:", 300, 576, 1024}));

struct BootFileCase {
    const char *entry;
    const char *requested;
    const char *client_path;
};

class BootFile : public RequestTest, public testing::WithParamInterface<BootFileCase> {};

TEST_P(BootFile, ClientPath)
{
    const BootFileCase &c = GetParam();
    host_entry *e = add(c.entry);
    request();
    std::strcpy(reinterpret_cast<char *>(packet_buffer + 108), c.requested);
    testing::internal::CaptureStderr();
    resolve_boot_file(e, packet_buffer, self, look);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(reinterpret_cast<const char *>(packet_buffer + 108), c.client_path);
}

INSTANTIATE_TEST_SUITE_P(Table, BootFile, testing::Values(
    BootFileCase{"a:ip=10.0.0.1:hd=/export:", "/tftpboot/vmunix", "/export/vmunix"},
    BootFileCase{"a:ip=10.0.0.1:", "vmunix", "/vmunix"},
    BootFileCase{"a:ip=10.0.0.1:td=/nonexistent-td:bf=boot:", "", "/boot"},
    BootFileCase{"a:ip=10.0.0.1:hd=export:bf=k:", "x", "/export/k"}));

TEST_F(RequestTest, BootFileSizeAndHostSuffixInTheTftpDirectory)
{
    char dir[] = "/tmp/hostcfgd-td-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string boot = std::string(dir) + "/boot";
    file_owner f(fopen(boot.c_str(), "w"));
    fputs(std::string(1000, 'x').c_str(), f.get());
    f.reset();
    chmod(boot.c_str(), 0644);
    host_entry *e = add(std::string("a:ip=10.0.0.1:td=") + dir + ":bf=boot:");
    request();
    EXPECT_EQ(resolve_boot_file(e, packet_buffer, self, look), 1000);
    EXPECT_STREQ(reinterpret_cast<const char *>(packet_buffer + 108), "/boot");

    std::string suffixed = boot + ".a";
    f.reset(fopen(suffixed.c_str(), "w"));
    fputs("yy", f.get());
    f.reset();
    chmod(suffixed.c_str(), 0644);
    request();
    EXPECT_EQ(resolve_boot_file(e, packet_buffer, self, look), 2);
    EXPECT_STREQ(reinterpret_cast<const char *>(packet_buffer + 108), "/boot.a");

    chmod(suffixed.c_str(), 0600); // not readable by others: the plain name again
    request();
    EXPECT_EQ(resolve_boot_file(e, packet_buffer, self, look), 1000);
    unlink(suffixed.c_str());
    unlink(boot.c_str());
    rmdir(dir);
}

// ---- vendor areas

static std::vector<uint8_t> rfc_area(host_entry *e, int space, long file_size = 0, std::string *log = nullptr)
{
    std::vector<uint8_t> area(space, 0xAA);
    testing::internal::CaptureStderr();
    fill_rfc1048_area(e, area.data(), space, file_size);
    std::string l = testing::internal::GetCapturedStderr();
    if (log)
        *log = l;
    return area;
}

TEST_F(RequestTest, RoomArithmeticOfA300ByteReply)
{
    host_entry *e = add("a:ip=10.1.2.3:sm=255.255.255.0:gw=10.1.2.1,10.1.2.2:bs=7:");
    auto v = rfc_area(e, 64);
    const uint8_t want[] = {0x63, 0x82, 0x53, 0x63, 1, 4, 255, 255, 255, 0,
                            3, 8, 10, 1, 2, 1, 10, 1, 2, 2, 13, 2, 0, 7, 255};
    EXPECT_EQ(std::memcmp(v.data(), want, sizeof want), 0);
    for (size_t i = sizeof want; i < v.size(); i++)
        EXPECT_EQ(v[i], 0) << i;
}

TEST_F(RequestTest, ExtensionFileEndsTheArea)
{
    host_entry *e = add("a:ip=10.1.2.3:sm=255.0.0.0:ef=/x:dn=lab:to=5:");
    auto v = rfc_area(e, 64);
    const uint8_t want[] = {0x63, 0x82, 0x53, 0x63, 1, 4, 255, 0, 0, 0, 18, 2, '/', 'x', 255, 0xAA};
    EXPECT_EQ(std::memcmp(v.data(), want, sizeof want), 0);
}

TEST_F(RequestTest, AddressListCutWhenRoomRunsOut)
{
    std::string ds = "10.0.0.1";
    for (int i = 2; i <= 16; i++)
        ds.append(",10.0.0.").append(std::to_string(i));
    host_entry *e = add(".a:ds=" + ds + ":ys=10.0.0.99:"); // a template name: no class mask
    std::string log;
    auto v = rfc_area(e, 64, 0, &log);
    EXPECT_EQ(v[4], 6);
    EXPECT_EQ(v[5], 4 * 14); // 59 bytes of room: tag, length and 14 addresses
    EXPECT_NE(log.find(".a: No room for \"ds\" option"), std::string::npos) << log;
    EXPECT_EQ(v[4 + 2 + 56], 255);
}

TEST_F(RequestTest, GenericOptionsSkipWhatDoesNotFit)
{
    host_entry *e = add("a:ip=10.1.2.3:");
    std::vector<uint8_t> g = {100, 48};
    g.resize(50, 1);
    g.push_back(101);
    g.push_back(8);
    g.resize(60, 2);
    e->generic = new_shared_bytes(g.data(), static_cast<uint32_t>(g.size()));
    set_flag(e, F_GENERIC, true);
    std::string log;
    testing::internal::CaptureStderr();
    std::vector<uint8_t> dest(40);
    int n = add_rfc1048_options(e, dest.data(), 40);
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(n, 10);
    EXPECT_EQ(dest[0], 101);
    EXPECT_NE(log.find("No room for \"(generic)\" option"), std::string::npos);
}

TEST_F(RequestTest, AutomaticBootSizeInBlocks)
{
    host_entry *e = add(".a:bs:");
    EXPECT_EQ(rfc_area(e, 64, 1000)[7], 2);
    EXPECT_EQ(rfc_area(e, 64, 512)[7], 1);
}

TEST_F(RequestTest, CmuAreaCarriesTwoOfEachAndNoGatewayWithoutMask)
{
    host_entry *e = add(".a:gw=10.1.2.1:ts=10.0.0.1,10.0.0.2,10.0.0.3:");
    uint8_t area[64];
    std::memset(area, 0xAA, sizeof area);
    fill_cmu_area(e, area);
    EXPECT_EQ(std::memcmp(area, "CMU\0", 4), 0);
    EXPECT_EQ(area[4], 0);
    EXPECT_EQ(area[12], 0);
    EXPECT_EQ(area[32 + 3], 1);
    EXPECT_EQ(area[36 + 3], 2);
    for (int i = 40; i < 64; i++)
        EXPECT_EQ(area[i], 0);
}
