#include "rpc/common/rpc_loop.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <syslog.h>
#include <vector>

#include <rpc/rpc.h>

namespace {

struct loop_state {
    bool watching = false;       // some signals are blocked outside the wait
    sigset_t watched;            // those signals
    sigset_t wait_mask;          // the mask during the wait: those let through
    volatile sig_atomic_t noted[NSIG] = {};
    volatile sig_atomic_t any_noted = 0;
    void (*signal_fn)(int) = nullptr;
    bool timer_armed = false;
    struct timespec deadline = {};
    void (*timer_fn)() = nullptr;
    void (*after_requests)() = nullptr;
};

loop_state loop;

struct timespec now_monotonic()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}

// Time left until the timer is due (zero if overdue); false without a timer.
bool timer_wait(struct timespec *left)
{
    if (!loop.timer_armed)
        return false;
    struct timespec now = now_monotonic();
    long long ns = (loop.deadline.tv_sec - now.tv_sec) * 1000000000LL +
                   (loop.deadline.tv_nsec - now.tv_nsec);
    if (ns < 0)
        ns = 0;
    left->tv_sec = static_cast<time_t>(ns / 1000000000);
    left->tv_nsec = static_cast<long>(ns % 1000000000);
    return true;
}

bool timer_due()
{
    if (!loop.timer_armed)
        return false;
    struct timespec now = now_monotonic();
    return now.tv_sec > loop.deadline.tv_sec ||
           (now.tv_sec == loop.deadline.tv_sec && now.tv_nsec >= loop.deadline.tv_nsec);
}

// Runs only inside the wait, where the watched signals are let through.
extern "C" void note_signal(int signo) noexcept
{
    if (signo > 0 && signo < NSIG) {
        loop.noted[signo] = 1;
        loop.any_noted = 1;
    }
}

void act_on_signals()
{
    if (!loop.any_noted)
        return;
    loop.any_noted = 0;
    for (int signo = 1; signo < NSIG; signo++)
        if (loop.noted[signo]) {
            loop.noted[signo] = 0;
            loop.signal_fn(signo);
        }
}

} // namespace

void rpc_loop_set_timer(int delay_ms, void (*fn)())
{
    struct timespec now = now_monotonic();
    long long ns = now.tv_nsec + (delay_ms % 1000) * 1000000LL;
    loop.deadline.tv_sec = now.tv_sec + delay_ms / 1000 + ns / 1000000000;
    loop.deadline.tv_nsec = ns % 1000000000;
    loop.timer_fn = fn;
    loop.timer_armed = true;
}

void rpc_loop_cancel_timer()
{
    loop.timer_armed = false;
}

bool rpc_loop_timer_pending()
{
    return loop.timer_armed;
}

void rpc_loop_on_signals(const int *signals, int count, void (*fn)(int))
{
    if (!loop.watching)
        sigemptyset(&loop.watched);
    for (int i = 0; i < count; i++)
        sigaddset(&loop.watched, signals[i]);
    // Blocked before the handler is in place: from here on a signal is
    // either pending or noted, never acted on by its default.
    sigset_t mask;
    sigprocmask(SIG_BLOCK, &loop.watched, &mask);
    for (int signo = 1; signo < NSIG; signo++)
        if (sigismember(&loop.watched, signo) == 1)
            sigdelset(&mask, signo);
    loop.wait_mask = mask;
    loop.watching = true;
    loop.signal_fn = fn;

    struct sigaction sa = {};
    sa.sa_handler = note_signal;
    sa.sa_mask = loop.watched; // one handler at a time
    for (int i = 0; i < count; i++)
        sigaction(signals[i], &sa, nullptr);
}

void rpc_loop_release_signals()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void rpc_loop_after_requests(void (*fn)())
{
    loop.after_requests = fn;
}

void rpc_loop_run()
{
    std::vector<struct pollfd> fds;
    for (;;) {
        int nsvc = svc_max_pollfd;
        fds.assign(svc_pollfd, svc_pollfd + nsvc);

        struct timespec left;
        bool timed = timer_wait(&left);
        int ready = ppoll(fds.data(), fds.size(), timed ? &left : nullptr,
                          loop.watching ? &loop.wait_mask : nullptr);
        if (ready < 0 && errno != EINTR) {
            syslog(LOG_ERR, "svc_run: - poll failed: %m");
            return;
        }
        act_on_signals();
        if (timer_due()) {
            loop.timer_armed = false;
            loop.timer_fn();
        }
        if (ready <= 0)
            continue;
        int svc_ready = 0;
        for (int i = 0; i < nsvc; i++)
            if (fds[i].revents)
                svc_ready++;
        if (svc_ready > 0) {
            svc_getreq_poll(fds.data(), svc_ready);
            if (loop.after_requests)
                loop.after_requests();
        }
    }
}
