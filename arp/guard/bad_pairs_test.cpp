#include "arp/guard/bad_pairs.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "arp/guard/guard_test_support.h"

namespace {

void offend(test_guard &t, uint8_t last_byte, const char *ip, time_t when)
{
    uint8_t mac[6] = {0, 0x99, 0, 0, 0, last_byte};
    uint32_t addr;
    inet_pton(AF_INET, ip, &addr);
    test_guard::clock = when;
    record_bad_pair(t.g, mac, addr);
}

TEST(BadPairs, OldestDropsOutAndARepeatKeepsItsSlot)
{
    test_guard t;
    t.g.opt.history_slots = 3;
    ASSERT_EQ(init_bad_pairs(t.g), GUARD_OK);
    offend(t, 1, "10.0.0.51", 100);
    offend(t, 2, "10.0.0.52", 101);
    offend(t, 3, "10.0.0.53", 102);
    offend(t, 4, "10.0.0.54", 103);
    offend(t, 4, "10.0.0.99", 104);  // the newest again, with a new address
    offend(t, 2, "10.0.0.52", 105);  // an older one again: stays where it is

    dump_bad_pairs(t.g);
    list_bad_pairs(t.g);
    EXPECT_EQ(t.log_lines(), (std::vector<std::string>{
                                 "info Bad MAC-IP buffer (3 pairs) ",
                                 "info dump: 001 00:99:00:00:00:04 10.0.0.99        2 104",
                                 "info dump: 002 00:99:00:00:00:03 10.0.0.53        1 102",
                                 "info dump: 003 00:99:00:00:00:02 10.0.0.52        2 105",
                                 "info 00:99:00:00:00:04       10.0.0.99       ",
                                 "info 00:99:00:00:00:03       10.0.0.53       ",
                                 "info 00:99:00:00:00:02       10.0.0.52       ",
                             }));
}

TEST(BadPairs, DumpsStopAtTheFirstFreeSlot)
{
    test_guard t;
    t.g.opt.history_slots = 10;
    init_bad_pairs(t.g);
    offend(t, 7, "10.0.0.57", 42);
    dump_bad_pairs(t.g);
    EXPECT_EQ(t.log_lines(), (std::vector<std::string>{
                                 "info Bad MAC-IP buffer (10 pairs) ",
                                 "info dump: 001 00:99:00:00:00:07 10.0.0.57        1 42",
                             }));
}

TEST(BadPairs, NoHistoryWithZeroSlots)
{
    test_guard t;
    t.g.opt.history_slots = 0;
    init_bad_pairs(t.g);
    offend(t, 7, "10.0.0.57", 42);
    dump_bad_pairs(t.g);
    list_bad_pairs(t.g);
    EXPECT_TRUE(t.g.history.slots.empty());
    EXPECT_TRUE(t.log_lines().empty());
}

}  // namespace
