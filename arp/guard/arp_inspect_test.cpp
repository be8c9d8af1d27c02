#include "arp/guard/arp_inspect.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "arp/guard/bad_pairs.h"
#include "arp/guard/fake_mac.h"
#include "arp/guard/capture_loop.h"
#include "arp/guard/guard_test_support.h"
#include "arp/guard/pair_table.h"

namespace {

constexpr const char *BCAST = "ff:ff:ff:ff:ff:ff";
constexpr const char *ZERO = "00:00:00:00:00:00";
constexpr const char *FAKE = "de:ad:00:00:be:ef";
constexpr const char *OWN = test_guard::own_mac;
constexpr const char *HOST_A = "00:11:22:33:44:55";  // 10.0.0.5
constexpr const char *HOST_B = "00:11:22:33:44:66";  // 10.0.0.6
constexpr const char *ROAMER = "00:11:22:33:44:77";  // any address
constexpr const char *NETHOST = "00:11:22:33:44:88"; // 10.0.1.0/24
constexpr const char *STRANGER = "00:99:99:99:99:01";

// The table of every case: own pair, two hosts, an address any MAC may use,
// a MAC that may use any address, and a network.
void fill_table(guard_state &g)
{
    add_own_pair(g);
    add_pair(g, HOST_A, "10.0.0.5");
    add_pair(g, HOST_B, "10.0.0.6");
    add_pair(g, ZERO, "10.0.0.9");
    add_pair(g, ROAMER, "0.0.0.0");
    add_pair(g, NETHOST, "10.0.1.0/24");
}

struct request {
    uint16_t op;
    const char *eth_dst, *eth_src, *sender_mac, *sender_ip, *target_mac, *target_ip;
};

request who_has(const char *src, const char *sip, const char *tip)
{
    return {1, BCAST, src, src, sip, ZERO, tip};
}

struct inspect_case {
    const char *name;
    std::function<void(guard_options &)> options;
    request req;
    uint32_t arp_counters::*counter;  // the counter that moves to 1
    const char *log_word;             // "-v" notice, nullptr for none
    std::vector<decoded_frame> frames;
};

void PrintTo(const inspect_case &c, std::ostream *os)
{
    *os << c.name;
}

decoded_frame reply(const char *dst, const char *sip, const char *tmac, const char *tip)
{
    return {2, dst, FAKE, FAKE, sip, tmac, tip};
}

const std::vector<inspect_case> &cases()
{
    static const std::vector<inspect_case> all = {
        {"listed_host_asking_listed_address", nullptr, who_has(HOST_A, "10.0.0.5", "10.0.0.6"),
         &arp_counters::good_pair, nullptr, {}},
        {"own_mac_passes", nullptr, who_has(OWN, "10.0.0.77", "10.0.0.78"), &arp_counters::my_mac, nullptr, {}},
        {"fake_mac_passes", nullptr, who_has(FAKE, "10.0.0.77", "10.0.0.78"), &arp_counters::fake_mac, nullptr, {}},
        {"probe_of_own_address_is_good_gratuitous", nullptr, who_has(HOST_A, "0.0.0.0", "10.0.0.5"),
         &arp_counters::good_gratuitous, nullptr, {}},
        {"announcement_of_own_address_is_good_gratuitous", nullptr, who_has(HOST_A, "10.0.0.5", "10.0.0.5"),
         &arp_counters::good_gratuitous, nullptr, {}},
        {"zero_mac_entry_lets_anyone_use_its_address", nullptr, who_has(STRANGER, "10.0.0.9", "10.0.0.5"),
         &arp_counters::zero_mac, nullptr, {}},
        {"zero_address_entry_lets_its_mac_use_any_address", nullptr, who_has(ROAMER, "10.0.0.200", "10.0.0.5"),
         &arp_counters::zero_ip, nullptr, {}},
        {"network_entry_covers_its_addresses", nullptr, who_has(NETHOST, "10.0.1.77", "10.0.0.5"),
         &arp_counters::good_pair, nullptr, {}},
        {"unlisted_target_is_fine_without_duplex", nullptr, who_has(HOST_A, "10.0.0.5", "10.0.0.123"),
         &arp_counters::good_pair, nullptr, {}},
        {"new_pair_gets_replies_and_self_address_reply",
         nullptr,
         who_has(STRANGER, "10.0.0.50", "10.0.0.5"),
         &arp_counters::new_pair,
         "bnew:",
         {reply(STRANGER, "10.0.0.5", STRANGER, "10.0.0.50"), reply(STRANGER, "10.0.0.5", STRANGER, "10.0.0.50"),
          reply(STRANGER, "10.0.0.50", STRANGER, "10.0.0.50")}},
        {"new_pair_with_grant_is_left_alone", [](guard_options &o) { o.grant = 1; },
         who_has(STRANGER, "10.0.0.50", "10.0.0.5"), &arp_counters::new_pair, "bnew:", {}},
        {"listed_mac_with_another_address",
         [](guard_options &o) { o.fakes = 1; },
         who_has(HOST_A, "10.0.0.51", "10.0.0.1"),
         &arp_counters::bad_ip,
         "bsip:",
         {reply(HOST_A, "10.0.0.1", HOST_A, "10.0.0.51"), reply(HOST_A, "10.0.0.51", HOST_A, "10.0.0.51")}},
        {"duplex_unlisted_target_gets_only_the_burst",
         [](guard_options &o) {
             o.duplex = 1;
             o.fakes = 3;
         },
         who_has(HOST_A, "10.0.0.5", "10.0.0.123"),
         &arp_counters::bad_target_ip,
         "btip:",
         {reply(HOST_A, "10.0.0.123", HOST_A, "10.0.0.5"), reply(HOST_A, "10.0.0.123", HOST_A, "10.0.0.5"),
          reply(HOST_A, "10.0.0.123", HOST_A, "10.0.0.5")}},
        {"stranger_claiming_listed_address_fixed_by_broadcast",
         [](guard_options &o) { o.bcast_fix = 1; },
         who_has(STRANGER, "10.0.0.5", "10.0.0.1"),
         &arp_counters::bad_mac,
         "bmac:",
         {reply(STRANGER, "10.0.0.1", STRANGER, "10.0.0.5"), reply(STRANGER, "10.0.0.1", STRANGER, "10.0.0.5"),
          reply(STRANGER, "10.0.0.5", STRANGER, "10.0.0.5"),
          {1, BCAST, HOST_A, HOST_A, "10.0.0.5", ZERO, "10.0.0.5"}}},
        {"broadcast_fix_for_a_new_pair_comes_from_the_fake_mac",
         [](guard_options &o) {
             o.bcast_fix = 1;
             o.fakes = 0;
         },
         who_has(STRANGER, "10.0.0.50", "10.0.0.5"),
         &arp_counters::new_pair,
         "bnew:",
         {reply(STRANGER, "10.0.0.50", STRANGER, "10.0.0.50"),
          {1, BCAST, FAKE, FAKE, "10.0.0.50", ZERO, "10.0.0.50"}}},
        {"broadcast_fix_names_the_contested_address_of_a_network",
         [](guard_options &o) {
             o.bcast_fix = 1;
             o.fakes = 0;
         },
         who_has(STRANGER, "10.0.1.33", "10.0.0.5"),
         &arp_counters::bad_mac,
         "bmac:",
         {reply(STRANGER, "10.0.1.33", STRANGER, "10.0.1.33"),
          {1, BCAST, NETHOST, NETHOST, "10.0.1.33", ZERO, "10.0.1.33"}}},
        {"hidden_mode_ignores_bad_gratuitous", [](guard_options &o) { o.hidden = 1; },
         who_has(STRANGER, "10.0.0.5", "10.0.0.5"), &arp_counters::bad_gratuitous, "bgrt:", {}},
        {"bad_gratuitous_answered_without_hidden_mode",
         [](guard_options &o) { o.fakes = 1; },
         who_has(STRANGER, "10.0.0.5", "10.0.0.5"),
         &arp_counters::bad_gratuitous,
         "bgrt:",
         {reply(STRANGER, "10.0.0.5", STRANGER, "10.0.0.5"), reply(STRANGER, "10.0.0.5", STRANGER, "10.0.0.5")}},
        {"no_substitution_checks_zero_mac_users_further",
         [](guard_options &o) {
             o.no_subst = 1;
             o.fakes = 1;
         },
         who_has(STRANGER, "10.0.0.9", "10.0.0.5"),
         &arp_counters::zero_mac,
         "bmac:",
         {reply(STRANGER, "10.0.0.5", STRANGER, "10.0.0.9"), reply(STRANGER, "10.0.0.9", STRANGER, "10.0.0.9")}},
        {"replies_are_never_inspected", nullptr,
         {2, HOST_B, STRANGER, STRANGER, "10.0.0.5", HOST_B, "10.0.0.6"}, nullptr, nullptr, {}},
    };
    return all;
}

class Inspect : public testing::TestWithParam<inspect_case> {
  protected:
    test_guard t;

    void SetUp() override
    {
        t.g.opt.verbose = 1;
        t.g.opt.fake_template = FAKE;
        ASSERT_EQ(make_fake_mac(t.g), GUARD_OK);
        fill_table(t.g);
        init_bad_pairs(t.g);
        if (GetParam().options)
            GetParam().options(t.g.opt);
        t.clear_output();
    }

    int handle(const request &r)
    {
        auto bytes = arp_frame(r.op, r.eth_dst, r.eth_src, r.sender_mac, r.sender_ip, r.target_mac, r.target_ip);
        return handle_frame_bytes(t.g, bytes.data(), bytes.size());
    }
};

TEST_P(Inspect, CountsLogsAndAnswers)
{
    const inspect_case &c = GetParam();
    ASSERT_EQ(handle(c.req), GUARD_OK);

    const arp_counters &got = t.g.counters;
    EXPECT_EQ(got.who_has_total, c.req.op == 1 ? 1u : 0u);
    if (c.counter != nullptr) {
        EXPECT_EQ(got.*c.counter, 1u);
    }
    EXPECT_EQ(got.bad_pairs, c.frames.empty() ? 0u : 1u);

    auto lines = t.log_lines();
    bool logged = false;
    for (const auto &l : lines)
        logged |= c.log_word != nullptr && l.rfind(std::string("notice ") + c.log_word, 0) == 0;
    EXPECT_EQ(logged, c.log_word != nullptr) << testing::PrintToString(lines);
    bool answered = !c.frames.empty();
    EXPECT_EQ(!lines.empty() && lines.back().rfind("notice xxxx:", 0) == 0, answered);
    EXPECT_EQ(t.frames(), c.frames);
}

INSTANTIATE_TEST_SUITE_P(Requests, Inspect, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<inspect_case> &i) { return std::string(i.param.name); });

// Fixture of the tests below: the same table, the fake MAC fixed.
class InspectDetail : public testing::Test {
  protected:
    test_guard t;
    void SetUp() override
    {
        t.g.opt.fake_template = FAKE;
        ASSERT_EQ(make_fake_mac(t.g), GUARD_OK);
        fill_table(t.g);
        init_bad_pairs(t.g);
        t.clear_output();
    }
    int handle(const std::vector<uint8_t> &bytes)
    {
        return handle_frame_bytes(t.g, bytes.data(), bytes.size());
    }
};

TEST_F(InspectDetail, ListedMacUsingAnotherListedAddressIsTwoFaultsOneRecord)
{
    t.g.opt.verbose = 1;
    ASSERT_EQ(handle(arp_frame(1, BCAST, HOST_A, HOST_A, "10.0.0.6", ZERO, "10.0.0.1")), GUARD_OK);
    EXPECT_EQ(t.g.counters.bad_ip, 1u);
    EXPECT_EQ(t.g.counters.bad_mac, 1u);
    EXPECT_EQ(t.g.counters.bad_pairs, 1u);
    EXPECT_EQ(t.log_lines(), (std::vector<std::string>{
                                 "notice bsip: 00:11:22:33:44:55 10.0.0.6        10.0.0.1       ",
                                 "notice bmac: 00:11:22:33:44:55 10.0.0.6        10.0.0.1       ",
                                 "notice xxxx: 00:11:22:33:44:55 10.0.0.6        10.0.0.1       ",
                             }));
    const auto &h = t.g.history.slots;
    EXPECT_EQ(h.back().count, 1);
    EXPECT_EQ(h[h.size() - 2].count, 0);
    EXPECT_EQ(t.frames().size(), 3u);
}

TEST_F(InspectDetail, CounterRepliesAreExactFrames)
{
    t.g.opt.fakes = 1;
    ASSERT_EQ(handle(arp_frame(1, BCAST, STRANGER, STRANGER, "10.0.0.50", ZERO, "10.0.0.5")), GUARD_OK);
    ASSERT_EQ(t.sent.size(), 2u);
    EXPECT_EQ(t.sent[0], arp_frame(2, STRANGER, FAKE, FAKE, "10.0.0.5", STRANGER, "10.0.0.50"));
    EXPECT_EQ(t.sent[1], arp_frame(2, STRANGER, FAKE, FAKE, "10.0.0.50", STRANGER, "10.0.0.50"));
}

TEST_F(InspectDetail, BurstIsSpacedAndReadOnlyStillWaitsButSendsNothing)
{
    t.g.opt.fakes = 3;
    t.g.opt.fake_spacing_ms = 70;
    handle(arp_frame(1, BCAST, STRANGER, STRANGER, "10.0.0.50", ZERO, "10.0.0.5"));
    EXPECT_EQ(t.sent.size(), 4u);
    EXPECT_EQ(t.sleeps, (std::vector<int>{70, 70}));

    t.clear_output();
    t.g.opt.read_only = 1;
    t.g.opt.debug = 2;
    handle(arp_frame(1, BCAST, STRANGER, STRANGER, "10.0.0.50", ZERO, "10.0.0.5"));
    EXPECT_TRUE(t.sent.empty());
    EXPECT_EQ(t.sleeps, (std::vector<int>{70, 70}));
    std::string err = t.err_text();
    size_t sends = 0;
    for (size_t at = 0; (at = err.find("SEND ARP 2: de:ad:00:00:be:ef", at)) != std::string::npos; at++)
        sends++;
    EXPECT_EQ(sends, 4u);
    EXPECT_EQ(t.g.counters.bad_pairs, 2u);
}

TEST_F(InspectDetail, NegativeCountSendsOneCopy)
{
    t.g.opt.fakes = -4;
    handle(arp_frame(1, BCAST, STRANGER, STRANGER, "10.0.0.50", ZERO, "10.0.0.5"));
    EXPECT_EQ(t.sent.size(), 2u);
}

TEST_F(InspectDetail, WriteFailureEndsThroughTheExitProcedure)
{
    t.g.io.write_frame = [](guard_state &, std::string &err) {
        err = "libnet_write_link(): sendto: Network is down";
        return -1;
    };
    EXPECT_EQ(handle(arp_frame(1, BCAST, STRANGER, STRANGER, "10.0.0.50", ZERO, "10.0.0.5")), GUARD_SHUTDOWN);
    EXPECT_EQ(t.log_lines().back(), "error libnet_write_link(): sendto: Network is down ");
}

TEST_F(InspectDetail, QuirksOfTheFrameAreCountedButDoNotDecide)
{
    // Ethernet source, ARP sender MAC and Ethernet destination all differ
    // from the usual form; the pair itself is good.
    ASSERT_EQ(handle(arp_frame(1, HOST_B, HOST_A, STRANGER, "10.0.0.5", HOST_B, "10.0.0.6")), GUARD_OK);
    const arp_counters &c = t.g.counters;
    EXPECT_EQ(c.mismatch_sender, 1u);
    EXPECT_EQ(c.nonzero_target, 1u);
    EXPECT_EQ(c.nonbcast_target, 1u);
    EXPECT_EQ(c.good_pair, 1u);
    EXPECT_TRUE(t.sent.empty());
}

TEST_F(InspectDetail, ForeignAndShortFramesAreWarnedOrIgnored)
{
    auto frame = arp_frame(1, BCAST, STRANGER, STRANGER, "10.0.0.50", ZERO, "10.0.0.5");
    struct {
        size_t at;
        uint8_t hi, lo;
        const char *warning;
    } bad[] = {
        {12, 0x08, 0x00, "warning wrong ethertype: 0x800"},
        {14, 0x00, 0x06, "warning wrong hw address: 0x6"},
        {16, 0x86, 0xdd, "warning wrong proto address: 0x86dd"},
        {20, 0x00, 0x03, "warning wrong arp op: 0x3"},
    };
    for (const auto &b : bad) {
        auto f = frame;
        f[b.at] = b.hi;
        f[b.at + 1] = b.lo;
        t.clear_output();
        EXPECT_EQ(handle(f), GUARD_OK);
        EXPECT_EQ(t.log_lines(), std::vector<std::string>{std::string(b.warning) + ""}) << b.warning;
    }
    for (size_t len : {0, 14, 41}) {
        t.clear_output();
        EXPECT_EQ(handle_frame_bytes(t.g, frame.data(), len), GUARD_OK);
        EXPECT_TRUE(t.log_lines().empty());
    }
    EXPECT_EQ(t.g.counters.who_has_total, 0u);
    EXPECT_TRUE(t.sent.empty());
}

TEST_F(InspectDetail, EmptyTableComparesAgainstNothing)
{
    t.g.opt.no_first = 1;
    add_own_pair(t.g);
    ASSERT_TRUE(t.g.table.entries.empty());
    // A frame from an all-zero source must not pass as "own MAC".
    handle(arp_frame(1, BCAST, ZERO, ZERO, "10.0.0.50", ZERO, "10.0.0.5"));
    EXPECT_EQ(t.g.counters.my_mac, 0u);
    EXPECT_EQ(t.g.counters.new_pair, 1u);
}

TEST_F(InspectDetail, TracesAtDebugThree)
{
    t.g.opt.debug = 3;
    handle(arp_frame(1, BCAST, HOST_A, HOST_A, "10.0.0.5", ZERO, "10.0.0.6"));
    EXPECT_EQ(t.err_text(),
              "RECV ARP 1: 00:11:22:33:44:55 -> ff:ff:ff:ff:ff:ff\n"
              "  sdr 00:11:22:33:44:55 10.0.0.5         trg 00:00:00:00:00:00 10.0.0.6       \n"
              "MATCH MAC   SDR: 00:11:22:33:44:55  -> 10.0.0.5          \n"
              "BCAST MAC   TRG: ff:ff:ff:ff:ff:ff \n"
              "MATCH IP    SDR: 10.0.0.5           -> 00:11:22:33:44:55 \n"
              "MATCH IP    TRG: 10.0.0.6           -> 00:11:22:33:44:66 \n"
              "GOOD PASSED: good\n");
}

TEST_F(InspectDetail, RegenerationOnTheFramePassesThePreviousFakeMac)
{
    t.g.opt.regen_secs = 30;
    test_guard::clock = 7000;
    std::string before = t.g.fake.text;
    handle(arp_frame(1, BCAST, FAKE, FAKE, "10.0.0.77", ZERO, "10.0.0.5"));
    ASSERT_NE(t.g.fake.text, before);
    EXPECT_EQ(t.g.counters.prefake_mac, 1u);
    // On the next frame the previous fake MAC is gone: now a new pair.
    handle(arp_frame(1, BCAST, FAKE, FAKE, "10.0.0.77", ZERO, "10.0.0.5"));
    EXPECT_EQ(t.g.counters.new_pair, 1u);
}

TEST(MatchPairs, FirstFullMatchWinsOverEarlierPartialMatches)
{
    test_guard t;
    t.g.opt.no_first = 1;
    add_pair(t.g, "00:00:00:00:00:01", "10.0.0.5");  // 0: address only
    add_pair(t.g, "00:00:00:00:00:02", "10.0.0.7");  // 1: MAC only
    add_pair(t.g, "00:00:00:00:00:02", "10.0.0.5");  // 2: both
    add_pair(t.g, "00:00:00:00:00:02", "10.0.0.5");  // 3: both again
    add_pair(t.g, "00:00:00:00:00:03", "10.0.0.6");  // 4: target address
    add_pair(t.g, "00:00:00:00:00:04", "10.0.0.6");  // 5: target again
    uint8_t src[6] = {0, 0, 0, 0, 0, 2}, bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    uint8_t dst[6] = {0, 0, 0, 0, 0, 4};
    uint32_t s = htonl(0x0a000005);
    uint32_t d = htonl(0x0a000006);
    pair_match m = match_pairs(t.g.table, src, bcast, s, d);
    EXPECT_EQ(m.sender_mac, 2);
    EXPECT_EQ(m.sender_ip, 2);
    EXPECT_EQ(m.target_ip, 4);
    EXPECT_EQ(m.target_mac, -1);
    m = match_pairs(t.g.table, src, dst, s, d);
    EXPECT_EQ(m.target_ip, 5);
    EXPECT_EQ(m.target_mac, 5);
}

}  // namespace
