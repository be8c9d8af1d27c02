#include "rpc/common/rpc_loop.h"

#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

constexpr int acted_on = 7;
constexpr int timer_first = 8;
constexpr int loop_returned = 9;

// A watched signal that comes while the daemon is busy (here: before the
// loop ever waits) is neither lost nor left to its default action: the
// next wait ends at once and the loop acts on it, before any timed work.
TEST(Loop, SignalOutsideTheWaitIsActedOnAtTheNextWait)
{
    EXPECT_EXIT(
        {
            static const int watched[] = {SIGUSR1};
            rpc_loop_on_signals(watched, 1, [](int signo) {
                _exit(signo == SIGUSR1 ? acted_on : 1);
            });
            raise(SIGUSR1);
            // Without the signal the loop would sleep until this fires.
            rpc_loop_set_timer(3000, [] { _exit(timer_first); });
            rpc_loop_run();
            _exit(loop_returned);
        },
        ::testing::ExitedWithCode(acted_on), "");
}

} // namespace
