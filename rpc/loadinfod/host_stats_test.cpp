#include "rpc/loadinfod/host_stats.h"

#include "rpc/common/memory_transport.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

host_stats sample_record()
{
    host_stats s;
    memset(&s, 0, sizeof s);
    for (int i = 0; i < 4; i++) {
        s.cp_time[i] = 100 + i;
        s.dk_xfer[i] = 200 + i;
    }
    s.v_pgpgin = 301;
    s.v_pgpgout = 302;
    s.v_pswpin = 303;
    s.v_pswpout = 304;
    s.v_intr = 305;
    s.if_ipackets = 401;
    s.if_ierrors = 402;
    s.if_oerrors = 403;
    s.if_collisions = 404;
    s.v_swtch = 501;
    s.avenrun[0] = 128;
    s.avenrun[1] = 320;
    s.avenrun[2] = 512;
    s.boottime = {601, 602};
    s.curtime = {701, 702};
    s.if_opackets = 999;
    return s;
}

// The reply bytes as 32-bit big-endian words.
std::vector<uint32_t> words(xdrproc_t xdr, void *value)
{
    std::vector<uint8_t> b = memory_encode(xdr, value);
    std::vector<uint32_t> w;
    for (size_t i = 0; i + 4 <= b.size(); i += 4)
        w.push_back(uint32_t(b[i]) << 24 | uint32_t(b[i + 1]) << 16 | uint32_t(b[i + 2]) << 8 |
                    b[i + 3]);
    return w;
}

TEST(RecordLayout, EachVersionPlacesItsFieldsAndEndsWithOutputPackets)
{
    host_stats s = sample_record();
    const std::vector<uint32_t> common = {100, 101, 102, 103, 200, 201, 202, 203, 301, 302,
                                          303, 304, 305, 401, 402, 403, 404};

    struct stats v1 = stats_version1(s);
    std::vector<uint32_t> expect1 = common;
    expect1.push_back(999);
    EXPECT_EQ(words(as_xdrproc(xdr_stats), &v1), expect1);

    struct statsswtch v2 = stats_version2(s);
    std::vector<uint32_t> expect2 = common;
    expect2.insert(expect2.end(), {501, 128, 320, 512, 601, 602, 999});
    EXPECT_EQ(words(as_xdrproc(xdr_statsswtch), &v2), expect2);

    std::vector<uint32_t> expect3 = common;
    expect3.insert(expect3.end(), {501, 128, 320, 512, 601, 602, 701, 702, 999});
    EXPECT_EQ(words(as_xdrproc(xdr_statstime), &s), expect3);
}

TEST(IntrCorrection, RemovesClockInterruptsSinceBoot)
{
    struct {
        uint32_t intr;
        int hz;
        struct timeval now, boot;
        uint32_t expect;
    } cases[] = {
        {10000, 100, {1010, 0}, {1000, 0}, 9000},
        // half a second more: 50 more clock interrupts
        {10000, 100, {1010, 500000}, {1000, 0}, 8950},
        // negative microsecond difference truncates toward zero
        {10000, 100, {1010, 0}, {1000, 999999}, 9099},
        // fewer interrupts than clock ticks wraps in 32 bits
        {10, 100, {1001, 0}, {1000, 0}, 4294967206u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(intr_without_clock(c.intr, c.hz, c.now, c.boot), c.expect);
}

TEST(LoadAverage, ScaledBy256Truncated)
{
    EXPECT_EQ(avenrun_scaled(0.5), 128);
    EXPECT_EQ(avenrun_scaled(1.25), 320);
    EXPECT_EQ(avenrun_scaled(2.0), 512);
    EXPECT_EQ(avenrun_scaled(0.999), 255);
}

struct devstat device(uint32_t type, uint64_t r, uint64_t w = 0, uint64_t f = 0, uint64_t nd = 0)
{
    struct devstat d;
    memset(&d, 0, sizeof d);
    d.device_type = type;
    d.operations[DEVSTAT_READ] = r;
    d.operations[DEVSTAT_WRITE] = w;
    d.operations[DEVSTAT_FREE] = f;
    d.operations[DEVSTAT_NO_DATA] = nd;
    return d;
}

TEST(DiskTransfers, FirstFourDisksSummedAndClamped)
{
    struct devstat devs[] = {
        device(DEVSTAT_TYPE_CDROM, 5),
        device(DEVSTAT_TYPE_DIRECT, 1, 2, 3, 4),
        device(DEVSTAT_TYPE_DIRECT | DEVSTAT_TYPE_PASS, 7),
        device(DEVSTAT_TYPE_DIRECT, 2000000000, 147483647, 1),
    };
    int dk[4] = {-1, -1, -1, -1};
    fill_dk_xfer(devs, 4, dk);
    EXPECT_EQ(dk[0], 10);
    EXPECT_EQ(dk[1], 2147483647);
    EXPECT_EQ(dk[2], 0);
    EXPECT_EQ(dk[3], 0);
    EXPECT_TRUE(have_disk(devs, 4));

    struct devstat huge[] = {device(DEVSTAT_TYPE_DIRECT, UINT64_MAX, UINT64_MAX)};
    fill_dk_xfer(huge, 1, dk);
    EXPECT_EQ(dk[0], 2147483647);

    struct devstat five[5];
    for (int i = 0; i < 5; i++)
        five[i] = device(DEVSTAT_TYPE_DIRECT, 10 + i);
    fill_dk_xfer(five, 5, dk);
    EXPECT_EQ(dk[3], 13);
}

TEST(DiskTransfers, NoDiskAmongPassThroughsAndOthers)
{
    struct devstat devs[] = {device(DEVSTAT_TYPE_DIRECT | DEVSTAT_TYPE_PASS, 1),
                             device(DEVSTAT_TYPE_SEQUENTIAL, 1)};
    EXPECT_FALSE(have_disk(devs, 2));
    EXPECT_FALSE(have_disk(devs, 0));
}

TEST(InterfaceSums, LowHalvesAddedWithWrapAround)
{
    host_stats s;
    memset(&s, 0, sizeof s);
    struct ifmibdata a = {"lo", 0x100000005ull, 1, 0xfffffffeull, 2, 3};
    struct ifmibdata b = {"eth0", 7, 1, 5, 2, 3};
    add_interface(&s, a);
    add_interface(&s, b);
    EXPECT_EQ(s.if_ipackets, 12);
    EXPECT_EQ(s.if_opackets, 3); // 0xfffffffe + 5 wraps
    EXPECT_EQ(s.if_ierrors, 2);
    EXPECT_EQ(s.if_oerrors, 4);
    EXPECT_EQ(s.if_collisions, 6);
}

} // namespace
