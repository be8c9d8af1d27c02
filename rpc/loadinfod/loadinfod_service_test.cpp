#include "rpc/loadinfod/loadinfod_service.h"

#include "rpc/common/memory_transport.h"

#include <gtest/gtest.h>

namespace {

TEST(IdlePeriod, PositiveNumbersOnly)
{
    struct {
        const char *arg;
        int period;
        bool accepted; // false: the default stands in, and the daemon warns
    } cases[] = {{"5", 5, true},     {"0", 20, false},  {"-3", 20, false},
                 {"abc", 20, false}, {"5x", 20, false}, {"", 20, false},
                 {"99999999999", 20, false}, {"1", 1, true}, {"20", 20, true}};
    for (const auto &c : cases) {
        bool accepted = !c.accepted;
        EXPECT_EQ(parse_idle_period(c.arg, &accepted), c.period) << c.arg;
        EXPECT_EQ(accepted, c.accepted) << c.arg;
        EXPECT_EQ(parse_idle_period(c.arg), c.period) << c.arg;
    }
}

reply_header call(rpcvers_t vers, rpcproc_t proc, xdrproc_t xdr = nullptr, void *res = nullptr)
{
    memory_reply r = memory_dispatch(loadinfod_dispatch, {RSTATPROG, vers, proc, AUTH_NONE, {}});
    reply_header h;
    EXPECT_EQ(r.replies, 1);
    EXPECT_TRUE(memory_reply_decode(r, &h, xdr, res));
    return h;
}

TEST(LoadinfodDispatch, VersionFourIsAMismatchNamingOneAndThree)
{
    reply_header h = call(4, RSTATPROC_STATS);
    EXPECT_EQ(h.accept, PROG_MISMATCH);
    EXPECT_EQ(h.low, 1u);
    EXPECT_EQ(h.high, 3u);
}

TEST(LoadinfodDispatch, UnknownProcedureAndNullProcedure)
{
    EXPECT_EQ(call(3, 7).accept, PROC_UNAVAIL);
    EXPECT_EQ(call(3, NULLPROC).accept, SUCCESS);
}

TEST(LoadinfodDispatch, FirstRequestIsAnsweredWithFreshValues)
{
    statstime s = {};
    reply_header h = call(3, RSTATPROC_STATS, as_xdrproc(xdr_statstime), &s);
    ASSERT_EQ(h.accept, SUCCESS);
    struct timeval now;
    gettimeofday(&now, nullptr);
    EXPECT_LE(s.curtime.tv_sec, static_cast<u_int>(now.tv_sec));
    EXPECT_GE(s.curtime.tv_sec + 5, static_cast<u_int>(now.tv_sec));
    EXPECT_LT(s.boottime.tv_sec, s.curtime.tv_sec);
    EXPECT_NE(s.v_swtch, 0u); // the low half of the context switches so far
    EXPECT_TRUE(loadinfod.refresh_running);

    u_int disk = 7;
    EXPECT_EQ(call(1, RSTATPROC_HAVEDISK, as_xdrproc(xdr_u_int), &disk).accept,
              SUCCESS);
    EXPECT_LE(disk, 1u);
}

TEST(LoadinfodRefresh, StopsAfterTheIdlePeriodAndRestartsOnTheNextRequest)
{
    from_superserver = 0;
    loadinfod.idle_period = 2;
    loadinfod.refresh_running = false;
    call(3, RSTATPROC_STATS);
    ASSERT_TRUE(loadinfod.refresh_running);
    EXPECT_EQ(loadinfod.idle_ticks, 0);
    refresh_stats(); // the timer's first and second ticks without requests
    refresh_stats();
    EXPECT_EQ(loadinfod.idle_ticks, 2);
    EXPECT_TRUE(loadinfod.refresh_running);
    refresh_stats(); // idle period reached: refreshing stops
    EXPECT_FALSE(loadinfod.refresh_running);

    // The next request gathers afresh before it is answered.
    loadinfod.stats.curtime.tv_sec = 0;
    statstime s = {};
    call(3, RSTATPROC_STATS, as_xdrproc(xdr_statstime), &s);
    EXPECT_TRUE(loadinfod.refresh_running);
    EXPECT_GT(s.curtime.tv_sec, 0u);
    EXPECT_EQ(loadinfod.idle_ticks, 0);
    loadinfod.idle_period = default_idle_period;
}

TEST(LoadinfodRefresh, SuperserverInstanceExitsWhenIdle)
{
    loadinfod.idle_period = 1;
    loadinfod.idle_ticks = 1;
    EXPECT_EXIT(
        {
            from_superserver = 1;
            refresh_stats();
        },
        ::testing::ExitedWithCode(0), "");
    loadinfod.idle_period = default_idle_period;
}

} // namespace
