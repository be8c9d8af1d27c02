#include "platform/arp_entry/expiry_table.h"

#include <gtest/gtest.h>

namespace {

nbr_expiry entry(int ifindex, uint32_t ip, time_t sec)
{
    nbr_expiry e{};
    e.ifindex = ifindex;
    e.ip.s_addr = ip;
    e.hw_len = 6;
    e.when = {sec, 0};
    return e;
}

TEST(ExpiryTable, SameAddressAgainRestartsItsLifetime)
{
    nbr_expiry_table t(8);
    t.put(entry(2, 1, 100), nullptr);
    t.put(entry(2, 2, 150), nullptr);
    t.put(entry(2, 1, 200), nullptr);          // the client asked again
    EXPECT_EQ(t.size(), 2u);
    nbr_expiry out;
    EXPECT_EQ(t.take_due({120, 0}, &out), 0);  // the first time no longer counts
    EXPECT_EQ(t.next_due_ms({120, 0}), 30000);
    ASSERT_EQ(t.take_due({150, 0}, &out), 1);
    EXPECT_EQ(out.ip.s_addr, 2u);
    ASSERT_EQ(t.take_due({200, 1}, &out), 1);
    EXPECT_EQ(out.ip.s_addr, 1u);
    EXPECT_EQ(t.next_due_ms({300, 0}), -1);
}

TEST(ExpiryTable, OtherInterfaceIsAnotherEntry)
{
    nbr_expiry_table t(8);
    t.put(entry(2, 1, 100), nullptr);
    t.put(entry(3, 1, 100), nullptr);
    EXPECT_EQ(t.size(), 2u);
}

TEST(ExpiryTable, FullTableHandsBackTheEntryDueFirst)
{
    nbr_expiry_table t(2);
    t.put(entry(2, 1, 300), nullptr);
    t.put(entry(2, 2, 100), nullptr);
    nbr_expiry ev;
    EXPECT_EQ(t.put(entry(2, 3, 400), &ev), 1);
    EXPECT_EQ(ev.ip.s_addr, 2u);
    EXPECT_EQ(t.size(), 2u);
}

} // namespace
