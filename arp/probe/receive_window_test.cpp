#include "arp/probe/receive_window.h"

#include <gtest/gtest.h>

namespace {

bool operator==(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

TEST(ReceiveWindow, DeadlineIsNormalised)
{
    struct deadline_case {
        timespec now;
        uint32_t wait_us;
        timespec deadline;
    };
    const deadline_case cases[] = {
        {{5, 0}, 1000000, {6, 0}},
        {{5, 999999000}, 1500000, {7, 499999000}},   // crosses a second boundary
        {{5, 999999999}, 1, {6, 999}},
        {{5, 100}, 0, {5, 100}},
        {{5, 0}, 0xffffffffu, {5 + 4294, 967295000}},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(window_deadline(c.now, c.wait_us) == c.deadline) << c.wait_us;
}

TEST(ReceiveWindow, RemainingTimeAndTheLastPass)
{
    struct remaining_case {
        const char *what;
        timespec deadline, now;
        uint32_t wait_us;
        timespec remaining;
        bool last;
    };
    const remaining_case cases[] = {
        {"whole wait left", {7, 499999000}, {5, 999999000}, 1500000, {1, 500000000}, false},
        {"borrowing a second", {7, 100}, {6, 200}, 1000000, {0, 999999900}, false},
        {"at the deadline", {7, 0}, {7, 0}, 1000000, {0, 0}, false},
        {"past the deadline", {7, 0}, {7, 1}, 1000000, {0, 1}, true},
        {"long past", {7, 0}, {9, 0}, 1000000, {0, 1}, true},
        {"clock stepped back by a second", {7, 0}, {5, 0}, 1000000, {0, 1}, true},
        {"stepped back a microsecond", {6, 1000}, {5, 0}, 1000000, {0, 1}, true},
        {"zero wait, same instant", {5, 5}, {5, 5}, 0, {0, 0}, false},
    };
    for (const auto &c : cases) {
        bool last = false;
        timespec r = window_remaining(c.deadline, c.now, c.wait_us, &last);
        EXPECT_TRUE(r == c.remaining) << c.what << ": " << r.tv_sec << "." << r.tv_nsec;
        EXPECT_EQ(last, c.last) << c.what;
    }
}

} // namespace
