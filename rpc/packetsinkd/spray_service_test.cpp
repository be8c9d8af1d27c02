#include "rpc/packetsinkd/spray_service.h"

#include "rpc/common/memory_transport.h"

#include <gtest/gtest.h>

namespace {

TEST(SprayElapsed, BorrowsASecondForNegativeMicroseconds)
{
    struct {
        struct timeval cleared, now;
        u_int sec, usec;
    } cases[] = {
        {{100, 900000}, {102, 100000}, 1, 200000}, // the borrow
        {{100, 100000}, {102, 900000}, 2, 800000},
        {{100, 500000}, {100, 500000}, 0, 0},
        {{0, 0}, {1766400000, 42}, 1766400000, 42}, // never cleared: since the epoch
    };
    for (const auto &c : cases) {
        spraytimeval t = spray_elapsed(c.cleared, c.now);
        EXPECT_EQ(t.sec, c.sec);
        EXPECT_EQ(t.usec, c.usec);
    }
}

memory_reply call(rpcproc_t proc, std::vector<uint8_t> body = {})
{
    return memory_dispatch(packetsinkd_dispatch, {SPRAYPROG, SPRAYVERS, proc, AUTH_NONE, body});
}

TEST(SprayDispatch, ClearSprayGet)
{
    EXPECT_EQ(call(SPRAYPROC_CLEAR).replies, 1);
    // Spray calls are counted and never answered, whatever they carry.
    EXPECT_EQ(call(SPRAYPROC_SPRAY, {0, 0, 0, 4, 1, 2, 3, 4}).replies, 0);
    EXPECT_EQ(call(SPRAYPROC_SPRAY, {0xff}).replies, 0);
    EXPECT_EQ(call(SPRAYPROC_SPRAY).replies, 0);

    spraycumul c = {};
    reply_header h;
    ASSERT_TRUE(memory_reply_decode(call(SPRAYPROC_GET), &h,
                                    as_xdrproc(xdr_spraycumul), &c));
    EXPECT_EQ(h.accept, SUCCESS);
    EXPECT_EQ(c.counter, 3u);
    EXPECT_LT(c.clock.sec, 5u);
    EXPECT_LT(c.clock.usec, 1000000u);
}

TEST(SprayDispatch, CounterWrapsAt32Bits)
{
    spray.spray_count = 0xffffffffu;
    call(SPRAYPROC_SPRAY);
    EXPECT_EQ(spray.spray_count, 0u);
}

TEST(SprayDispatch, OtherProceduresAreUnavailable)
{
    reply_header h;
    ASSERT_TRUE(memory_reply_decode(call(4), &h, nullptr, nullptr));
    EXPECT_EQ(h.accept, PROC_UNAVAIL);
    ASSERT_TRUE(memory_reply_decode(call(NULLPROC), &h, nullptr, nullptr));
    EXPECT_EQ(h.accept, SUCCESS);
}

} // namespace
