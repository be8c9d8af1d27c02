#include "rpc/common/rpc_dispatch.h"

#include "rpc/common/memory_transport.h"

#include <cstring>
#include <syslog.h>
#include <gtest/gtest.h>

namespace
{

// A daemon serving versions 1 and 3 of program 300001 with one procedure
// that echoes a string and one that stays silent.
int calls;

rpc_result echo(void *args, struct svc_req *)
{
    calls++;
    return {as_xdrproc(xdr_wrapstring), args};
}

rpc_result silent(void *, struct svc_req *)
{
    calls++;
    return {nullptr, nullptr};
}

const rpc_procedure procs[] = {
    {1, as_xdrproc(xdr_wrapstring), echo, nullptr},
    {2, as_xdrproc(xdr_void), silent, nullptr},
};
void test_dispatch(struct svc_req *rq, SVCXPRT *x);
const rpc_version_entry versions[] = {{3, "v3 %s"}, {1, "v1 %s"}};
const rpc_daemon test_daemon = {"test", 300001, versions, 2,       1,     3,
                                "t",    false,  true,     LOG_PID, false, test_dispatch,
                                "usage: test\n", ""};
void test_dispatch(struct svc_req *rq, SVCXPRT *x)
{
    rpc_dispatch(test_daemon, procs, 2, rq, x);
}

std::vector<uint8_t> encoded(const char *s)
{
    char *p = const_cast<char *>(s);
    return memory_encode(as_xdrproc(xdr_wrapstring), &p);
}

TEST(Dispatch, Outcomes)
{
    from_superserver = 0; // exit_after_request must not end the test
    struct {
        rpcvers_t vers;
        rpcproc_t proc;
        std::vector<uint8_t> body;
        int replies;
        enum accept_stat accept;
        int calls;
    } cases[] = {
        {1, NULLPROC, {}, 1, SUCCESS, 0},
        {2, NULLPROC, {}, 1, SUCCESS, 0}, // null procedure answers any version
        {3, 9, {}, 1, PROC_UNAVAIL, 0},
        {2, 1, encoded("x"), 1, PROG_MISMATCH, 0},
        {3, 1, {0, 0, 0, 9, 'a'}, 1, GARBAGE_ARGS, 0}, // string runs past the end
        {3, 1, encoded("hello"), 1, SUCCESS, 1},
        {1, 2, {}, 0, SUCCESS, 1},
    };
    for (const auto &c : cases) {
        calls = 0;
        memory_reply r =
            memory_dispatch(test_dispatch, {300001, c.vers, c.proc, AUTH_NONE, c.body});
        EXPECT_EQ(r.replies, c.replies) << c.vers << "/" << c.proc;
        EXPECT_EQ(calls, c.calls) << c.vers << "/" << c.proc;
        if (!c.replies)
            continue;
        reply_header h;
        ASSERT_TRUE(memory_reply_decode(r, &h, nullptr, nullptr));
        EXPECT_EQ(h.reply, MSG_ACCEPTED);
        EXPECT_EQ(h.accept, c.accept) << c.vers << "/" << c.proc;
        if (c.accept == PROG_MISMATCH) {
            EXPECT_EQ(h.low, 1u);
            EXPECT_EQ(h.high, 3u);
        }
    }
}

TEST(Dispatch, ReplyCarriesTheResult)
{
    memory_reply r = memory_dispatch(test_dispatch, {300001, 3, 1, AUTH_NONE, encoded("hello")});
    reply_header h;
    char *out = nullptr;
    ASSERT_TRUE(memory_reply_decode(r, &h, as_xdrproc(xdr_wrapstring), &out));
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "hello");
    xdr_free(as_xdrproc(xdr_wrapstring), &out);
}

} // namespace
