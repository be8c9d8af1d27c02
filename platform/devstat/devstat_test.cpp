#include "platform/devstat/devstat.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Two disks, a partition of one, and an old 14-field kernel line.
const char diskstats[] =
    " 254       0 vda 29847 14812 2381274 4490 8247 6812 523128 3014 0 3084 8391 4700 208 134960 575 1319 311\n"
    " 254       1 vda1 100 0 800 1 50 0 400 1 0 2 3 0 0 0 0 0 0\n"
    "   7       0 loop0 5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "   8       0 sda 10 0 0 0 20 0 0 0 0 0 0\n";

bool whole_disks(const char *name, uint32_t *type, void *)
{
    if (strcmp(name, "vda1") == 0)
        return false;
    *type = devstat_classify(name, strcmp(name, "loop0") != 0);
    return true;
}

TEST(Devstat, ParsesWholeDisksWithTheirOperationCounts)
{
    struct devstat d[8];
    ASSERT_EQ(devstat_parse(diskstats, d, 8, whole_disks, nullptr), 3);
    EXPECT_STREQ(d[0].device_name, "vda");
    EXPECT_EQ(d[0].operations[DEVSTAT_READ], 29847u);
    EXPECT_EQ(d[0].operations[DEVSTAT_WRITE], 8247u);
    EXPECT_EQ(d[0].operations[DEVSTAT_FREE], 4700u);
    EXPECT_EQ(d[0].operations[DEVSTAT_NO_DATA], 1319u);
    EXPECT_EQ(d[0].device_type, DEVSTAT_TYPE_DIRECT);
    EXPECT_STREQ(d[1].device_name, "loop0");
    EXPECT_TRUE(d[1].device_type & DEVSTAT_TYPE_PASS);
    EXPECT_STREQ(d[2].device_name, "sda");
    EXPECT_EQ(d[2].operations[DEVSTAT_WRITE], 20u);
    EXPECT_EQ(d[2].operations[DEVSTAT_FREE], 0u);
}

TEST(Devstat, StopsAtTheRoomGiven)
{
    struct devstat d[1];
    EXPECT_EQ(devstat_parse(diskstats, d, 1, whole_disks, nullptr), 1);
    EXPECT_EQ(devstat_parse("garbage\n\n1 2\n", d, 1, whole_disks, nullptr), 0);
}

TEST(Devstat, Classes)
{
    struct {
        const char *name;
        bool hw;
        uint32_t type;
    } cases[] = {
        {"sda", true, DEVSTAT_TYPE_DIRECT},
        {"nvme0n1", true, DEVSTAT_TYPE_DIRECT},
        {"md0", false, DEVSTAT_TYPE_DIRECT},
        {"dm-0", false, DEVSTAT_TYPE_DIRECT},
        {"sr0", true, DEVSTAT_TYPE_CDROM},
        {"zram0", false, DEVSTAT_TYPE_DIRECT | DEVSTAT_TYPE_PASS},
        {"loop3", false, DEVSTAT_TYPE_DIRECT | DEVSTAT_TYPE_PASS},
    };
    for (const auto &c : cases)
        EXPECT_EQ(devstat_classify(c.name, c.hw), c.type) << c.name;
}

} // namespace
