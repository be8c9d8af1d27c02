#include "rmp/interface_choice.h"

#include <gtest/gtest.h>

using namespace rmp;

TEST(Interface, UnitNumber)
{
    struct {
        const char *name;
        long unit;
    } cases[] = {{"eth0", 0}, {"le12", 12}, {"ix3a7", 3}, {"lo", -1}, {"veth665", 665}, {"em666", 666},
                 {"em99999999999999999999", 666}};
    for (auto &c : cases)
        EXPECT_EQ(IntfUnit(c.name), c.unit) << c.name;
}

TEST(Interface, PicksSmallestUnitOfUpNonLoopback)
{
    const unsigned UP = IFF_UP, LOOP = IFF_UP | IFF_LOOPBACK;
    struct {
        std::vector<IntfCandidate> list;
        int pick;
    } cases[] = {
        {{{"lo", LOOP}, {"eth1", UP}, {"eth0", UP}}, 2},
        {{{"lo0", LOOP}, {"eth0", 0}, {"eth3", UP}}, 2},          // down and loopback passed over
        {{{"le2", UP}, {"ie2", UP}}, 0},                         // first on equal numbers
        {{{"em666", UP}, {"em700", UP}}, -1},                    // numbers from 666 on are passed over
        {{{"em666", UP}, {"de665", UP}}, 1},
        {{{"wlan", UP}}, -1},                                    // no unit number
        {{}, -1},
    };
    for (auto &c : cases)
        EXPECT_EQ(PickIntf(c.list), c.pick);
}
