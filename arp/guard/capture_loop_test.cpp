#include "arp/guard/capture_loop.h"

#include <gtest/gtest.h>
#include <pcap.h>

#include <new>
#include <stdexcept>

#include "arp/guard/fake_mac.h"
#include "arp/guard/guard_test_support.h"
#include "arp/guard/pair_table.h"

namespace {

// The capture callback never lets a fatal code or an exception out: it logs,
// keeps the code for the capture loop and stops the loop.
TEST(FrameCallback, FatalCodesAndExceptionsStopTheLoopWithoutEscaping)
{
    using write_hook = int (*)(guard_state &, std::string &);
    using sleep_hook = void (*)(guard_state &, int);
    struct {
        const char *name;
        write_hook write;
        sleep_hook sleep;
        int rc;
        const char *last_line;
    } cases[] = {
        {"answered", nullptr, nullptr, GUARD_OK,
         "notice xxxx: 00:99:99:99:99:01 10.0.0.50       10.0.0.5       "},
        {"write failure",
         [](guard_state &, std::string &err) {
             err = "libnet_write_link(): sendto: Network is down";
             return -1;
         },
         nullptr, GUARD_SHUTDOWN, "error libnet_write_link(): sendto: Network is down "},
        {"out of memory", nullptr, [](guard_state &, int) { throw std::bad_alloc(); }, GUARD_EXIT,
         "error malloc(): Cannot allocate memory"},
        {"other exception", nullptr, [](guard_state &, int) { throw std::logic_error("broken"); }, GUARD_EXIT,
         "error handle_frame(): unexpected exception"},
    };
    for (const auto &c : cases) {
        test_guard t;
        t.g.opt.fake_template = "de:ad:00:00:be:ef";
        ASSERT_EQ(make_fake_mac(t.g), GUARD_OK);
        ASSERT_EQ(add_own_pair(t.g), GUARD_OK);
        t.g.capture.reset(pcap_open_dead(DLT_EN10MB, 100));
        if (c.write != nullptr)
            t.g.io.write_frame = c.write;
        if (c.sleep != nullptr)
            t.g.io.sleep_ms = c.sleep;
        t.clear_output();

        auto frame = arp_frame(1, "ff:ff:ff:ff:ff:ff", "00:99:99:99:99:01", "00:99:99:99:99:01", "10.0.0.50",
                               "00:00:00:00:00:00", "10.0.0.5");
        pcap_pkthdr h{};
        h.caplen = h.len = static_cast<bpf_u_int32>(frame.size());
        handle_frame(reinterpret_cast<unsigned char *>(&t.g), &h, frame.data());
        EXPECT_EQ(t.g.frame_rc, c.rc) << c.name;
        auto lines = t.log_lines();
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back(), c.last_line) << c.name;
    }
}

}  // namespace
