#include "rpc/bulletind/wall_service.h"

#include "rpc/common/memory_transport.h"
#include "rpc_proto/rwall.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

TEST(BulletindArgs, OnlyAnOptionalDashN)
{
    struct {
        std::vector<const char *> argv;
        bool ok, foreground;
    } cases[] = {
        {{"bulletind"}, true, false},        {{"bulletind", "-n"}, true, true},
        {{"bulletind", "-x"}, false, false}, {{"bulletind", "-n", "extra"}, false, true},
        {{"bulletind", "n"}, false, false},
    };
    for (auto &c : cases) {
        bulletind_options opt;
        bool ok = parse_bulletind_args(static_cast<int>(c.argv.size()),
                                       const_cast<char **>(c.argv.data()), &opt);
        EXPECT_EQ(ok, c.ok) << c.argv.size();
        if (ok) {
            EXPECT_EQ(opt.foreground, c.foreground);
        }
    }
}

std::string slurp(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(WallDispatch, RepliesAndDeliversWithTwoBells)
{
    from_superserver = 0;
    char out[] = "/tmp/bulletind-test-XXXXXX";
    int fd = mkstemp(out);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string command = std::string("cat > ") + out;
    wall_command = command.c_str();

    char text[] = "hello\nworld";
    char *msg = text;
    memory_reply r =
        memory_dispatch(bulletind_dispatch, {WALLPROG, WALLVERS, WALLPROC_WALL, AUTH_UNIX,
                                             memory_encode(as_xdrproc(xdr_wrapstring), &msg)});
    ASSERT_EQ(r.replies, 1);
    reply_header h;
    ASSERT_TRUE(memory_reply_decode(r, &h, nullptr, nullptr));
    EXPECT_EQ(h.accept, SUCCESS);
    int status;
    ASSERT_GT(wait(&status), 0);
    EXPECT_EQ(slurp(out), "\a\ahello\nworld");
    unlink(out);

    // A malformed message is refused and nothing is started.
    r = memory_dispatch(bulletind_dispatch,
                        {WALLPROG, WALLVERS, WALLPROC_WALL, AUTH_UNIX, {0, 0, 1}});
    ASSERT_TRUE(memory_reply_decode(r, &h, nullptr, nullptr));
    EXPECT_EQ(h.accept, GARBAGE_ARGS);
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);

    r = memory_dispatch(bulletind_dispatch, {WALLPROG, WALLVERS, 1, AUTH_UNIX, {}});
    ASSERT_TRUE(memory_reply_decode(r, &h, nullptr, nullptr));
    EXPECT_EQ(h.accept, PROC_UNAVAIL);
}

} // namespace
