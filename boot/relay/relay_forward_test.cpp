#include "boot/relay/relay_forward.h"

#include "boot/common/boot_log.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

struct in_addr ip(const char *text)
{
    struct in_addr a;
    inet_pton(AF_INET, text, &a);
    return a;
}

const boot_interface local_interfaces[] = {
    {"eth0", ip("10.1.2.1")},
    {"eth1", ip("192.168.5.1")},
};

const boot_interface *lookup(struct in_addr a)
{
    return find_interface_among(local_interfaces, 2, a);
}

struct datagram {
    uint8_t b[bootp_buffer_size] = {};
    int len = 300;
    datagram(int op, unsigned secs, int hops)
    {
        b[bootp_off_op] = static_cast<uint8_t>(op);
        b[bootp_off_htype] = 1;
        b[bootp_off_hlen] = 6;
        b[bootp_off_hops] = static_cast<uint8_t>(hops);
        b[bootp_off_secs] = static_cast<uint8_t>(secs >> 8);
        b[bootp_off_secs + 1] = static_cast<uint8_t>(secs);
        const uint8_t mac[6] = {0x08, 0x00, 0x2b, 0x01, 0x02, 0x03};
        std::memcpy(b + bootp_off_chaddr, mac, 6);
        std::memcpy(b + bootp_off_vend, vm_rfc1048, 4);
    }
    void set(size_t off, const char *addr) { bootp_set_addr(b, off, ip(addr)); }
    std::string addr(size_t off) const { return inet_ntoa(bootp_get_addr(b, off)); }
};

class RelayForward : public ::testing::Test {
protected:
    relay_config cfg;
    std::string err;
    void SetUp() override
    {
        progname = "hostcfgrelay";
        debug_level = 3;
        log_setup(0);
        cfg.own_addr = ip("10.9.9.9");
        cfg.server_addr = ip("10.20.0.2");
    }
    // Requests come from a client, replies from the server, unless told.
    int run(datagram &d, relay_send *out, const char *from = nullptr, uint16_t port = 0)
    {
        bool reply = d.b[bootp_off_op] == BOOTREPLY;
        if (from == nullptr) {
            from = reply ? "10.20.0.2" : "10.1.2.50";
            port = reply ? 67 : 68;
        }
        testing::internal::CaptureStderr();
        int rc = relay_packet(d.b, d.len, ip(from), port, cfg, lookup, out);
        err = testing::internal::GetCapturedStderr();
        return rc;
    }
};

TEST_F(RelayForward, RequestsByMinWaitAndHopLimit)
{
    struct {
        unsigned max_hops, min_wait, secs;
        int hops;
        int forwarded;
        const char *notice;
    } cases[] = {
        {4, 3, 3, 0, 1, nullptr},
        {4, 3, 2, 0, 0, nullptr},          // too early: dropped silently
        {4, 3, 3, 3, 1, nullptr},          // forwarded with hops 4
        {4, 3, 3, 4, 0, "reached hop limit"},
        {0, 3, 3, 0, 0, "reached hop limit"},
        {4, 0, 0, 0, 1, nullptr},
        {16, 3, 3, 15, 1, nullptr},
        {16, 3, 3, 16, 0, "reached hop limit"},
        {16, 3, 3, 254, 0, "reached hop limit"},
        {16, 3, 65535, 255, 0, "reached hop limit"},   // never wraps to 0
    };
    for (const auto &c : cases) {
        cfg.max_hops = c.max_hops;
        cfg.min_wait = c.min_wait;
        datagram d(BOOTREQUEST, c.secs, c.hops);
        relay_send out;
        EXPECT_EQ(run(d, &out), c.forwarded) << c.hops << "/" << c.secs;
        std::string expect = "hostcfgrelay: info(6):   request from 10.1.2.50\n";
        if (c.notice)
            expect += std::string("hostcfgrelay: note(5):   request from 10.1.2.50 ") + c.notice + "\n";
        EXPECT_EQ(err, expect);
        if (c.forwarded) {
            EXPECT_EQ(d.b[bootp_off_hops], static_cast<uint8_t>(c.hops + 1));
            EXPECT_EQ(d.addr(bootp_off_giaddr), "10.9.9.9");
            EXPECT_EQ(std::string(inet_ntoa(out.to)), "10.20.0.2");
            EXPECT_EQ(out.port, 67);
            EXPECT_EQ(out.set_arp, 0);
        } else {
            EXPECT_EQ(d.b[bootp_off_hops], c.hops);   // untouched
        }
    }
}

TEST_F(RelayForward, RequestKeepsGiaddrOfAnEarlierRelayAndTheRest)
{
    datagram d(BOOTREQUEST, 10, 1);
    d.set(bootp_off_giaddr, "10.50.0.1");
    d.set(bootp_off_ciaddr, "10.1.2.77");
    d.len = 548;
    d.b[400] = 0xee;
    datagram before = d;
    relay_send out;
    ASSERT_EQ(run(d, &out), 1);
    EXPECT_EQ(d.addr(bootp_off_giaddr), "10.50.0.1");
    before.b[bootp_off_hops] = 2;
    EXPECT_EQ(std::memcmp(d.b, before.b, bootp_buffer_size), 0);   // only hops changed
}

TEST_F(RelayForward, ReplyGoesToYiaddrOnTheClientPortThroughItsInterface)
{
    datagram d(BOOTREPLY, 0, 0);
    d.set(bootp_off_yiaddr, "10.1.2.77");
    d.set(bootp_off_ciaddr, "10.1.2.99");          // ignored
    d.set(bootp_off_giaddr, "10.9.9.9");
    d.b[bootp_off_hlen] = 16;                      // shown and set with 8 bytes at most
    relay_send out;
    ASSERT_EQ(run(d, &out), 1);
    EXPECT_EQ(d.addr(bootp_off_giaddr), "10.1.2.1");
    EXPECT_EQ(std::string(inet_ntoa(out.to)), "10.1.2.77");
    EXPECT_EQ(out.port, 68);
    EXPECT_EQ(out.set_arp, 1);
    EXPECT_EQ(out.broadcast, 0);
    EXPECT_EQ(out.arp_ip.s_addr, ip("10.1.2.77").s_addr);
    EXPECT_EQ(out.arp_hw, d.b + bootp_off_chaddr);
    EXPECT_EQ(out.arp_len, 8);
    EXPECT_EQ(err, "hostcfgrelay: info(6):      reply for 10.1.2.77\n"
                   "hostcfgrelay: info(6):   setarp 10.1.2.77 - 08:00:2B:01:02:03:00:00\n");
}

TEST_F(RelayForward, ReplyBroadcastOutOfTheClientsInterfaceOnlyWhenItAsks)
{
    struct {
        uint16_t flags;
        const char *yiaddr;
        const boot_interface *via;
        int broadcast;
    } cases[] = {
        {0x0000, "10.1.2.77", &local_interfaces[0], 0},
        {0x8000, "10.1.2.77", &local_interfaces[0], 1},
        {0x8000, "192.168.5.9", &local_interfaces[1], 1},
        {0xffff, "192.168.5.9", &local_interfaces[1], 1},
        {0x7fff, "192.168.5.9", &local_interfaces[1], 0},   // only the top bit counts
        {0x0080, "10.1.2.77", &local_interfaces[0], 0},     // nor the bytes swapped
    };
    for (const auto &c : cases) {
        datagram d(BOOTREPLY, 0, 0);
        d.set(bootp_off_yiaddr, c.yiaddr);
        d.set(bootp_off_ciaddr, "10.1.2.99");
        d.b[bootp_off_unused] = static_cast<uint8_t>(c.flags >> 8);
        d.b[bootp_off_unused + 1] = static_cast<uint8_t>(c.flags);
        datagram before = d;
        relay_send out;
        ASSERT_EQ(run(d, &out), 1) << c.flags;
        EXPECT_EQ(out.broadcast, c.broadcast) << c.flags;
        EXPECT_EQ(out.via, c.via) << c.flags;
        EXPECT_EQ(out.port, 68);
        EXPECT_EQ(out.set_arp, !c.broadcast) << c.flags;
        EXPECT_EQ(std::string(inet_ntoa(out.to)), c.broadcast ? "255.255.255.255" : c.yiaddr);
        std::string expect = std::string("hostcfgrelay: info(6):      reply for ") + c.yiaddr + "\n";
        if (c.broadcast)
            expect += std::string("hostcfgrelay: info(6):   broadcast reply on ") + c.via->name + "\n";
        else
            expect += std::string("hostcfgrelay: info(6):   setarp ") + c.yiaddr + " - 08:00:2B:01:02:03\n";
        EXPECT_EQ(err, expect);
        // Only giaddr changes; the flags travel on to the client.
        bootp_set_addr(before.b, bootp_off_giaddr, c.via->addr);
        EXPECT_EQ(std::memcmp(d.b, before.b, bootp_buffer_size), 0) << c.flags;
    }
}

TEST_F(RelayForward, ReplyOnlyFromTheServersAddressAndPort)
{
    struct {
        const char *from;
        uint16_t port;
        int returned;
    } cases[] = {
        {"10.20.0.2", 67, 1},
        {"10.20.0.2", 68, 0},      // the server's host, another port
        {"10.20.0.2", 1067, 0},
        {"10.20.0.3", 67, 0},      // another host on the server's port
        {"10.1.2.50", 67, 0},      // a host on the client segment
    };
    for (const auto &c : cases) {
        datagram d(BOOTREPLY, 0, 0);
        d.set(bootp_off_yiaddr, "10.1.2.77");
        datagram before = d;
        relay_send out{};
        EXPECT_EQ(run(d, &out, c.from, c.port), c.returned) << c.from << ":" << c.port;
        if (c.returned) {
            EXPECT_EQ(out.set_arp, 1);
            continue;
        }
        EXPECT_EQ(err, std::string("hostcfgrelay: info(6):   ignoring reply from ") + c.from + " port " +
                           std::to_string(c.port) + ": not the server\n");
        EXPECT_EQ(out.set_arp, 0);
        EXPECT_EQ(std::memcmp(d.b, before.b, bootp_buffer_size), 0);
    }
}

TEST_F(RelayForward, ReplyForNoLocalNetworkIsDropped)
{
    for (const char *y : {"172.16.0.1", "11.0.0.1", "0.0.0.0"}) {
        datagram d(BOOTREPLY, 0, 0);
        d.set(bootp_off_yiaddr, y);
        datagram before = d;
        relay_send out;
        EXPECT_EQ(run(d, &out), 0) << y;
        EXPECT_NE(err.find(std::string("note(5):   no interface for reply to ") + y + "\n"), std::string::npos) << err;
        EXPECT_EQ(std::memcmp(d.b, before.b, bootp_buffer_size), 0);
    }
}

TEST_F(RelayForward, ShortAndUnknownDatagramsAreIgnored)
{
    relay_send out;
    datagram shortone(BOOTREQUEST, 10, 0);
    shortone.len = 299;
    EXPECT_EQ(run(shortone, &out), 0);
    EXPECT_EQ(err, "hostcfgrelay: info(6):   received short packet\n");
    datagram other(3, 10, 0);
    EXPECT_EQ(run(other, &out), 0);
    EXPECT_EQ(err, "");
}

TEST_F(RelayForward, NothingWrittenBelowDebugLevelThree)
{
    for (int level : {0, 1, 2}) {
        debug_level = level;
        datagram req(BOOTREQUEST, 3, 4);            // hop limit
        datagram rep(BOOTREPLY, 0, 0);
        rep.set(bootp_off_yiaddr, "172.16.0.1");    // no interface
        datagram ok(BOOTREPLY, 0, 0);
        ok.set(bootp_off_yiaddr, "10.1.2.5");
        datagram forged = ok;
        datagram bcast = ok;
        bcast.b[bootp_off_unused] = 0x80;
        relay_send out;
        std::string all;
        run(req, &out);
        all += err;
        run(rep, &out);
        all += err;
        run(ok, &out);
        all += err;
        EXPECT_EQ(run(bcast, &out), 1);
        all += err;
        EXPECT_EQ(run(forged, &out, "10.1.2.50", 67), 0);   // not from the server
        all += err;
        EXPECT_EQ(all, "") << level;
    }
}

} // namespace
