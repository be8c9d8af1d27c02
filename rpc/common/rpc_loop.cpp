#include "rpc/common/rpc_loop.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include <rpc/rpc.h>

#include "platform/owners/owners.h"

namespace {

struct loop_state {
    unique_fd signal_reader;    // the self-pipe, once signals are watched
    unique_fd signal_writer;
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

// Milliseconds until the timer is due (0 if overdue), -1 without a timer.
int timer_wait_ms()
{
    if (!loop.timer_armed)
        return -1;
    struct timespec now = now_monotonic();
    long long ms = (loop.deadline.tv_sec - now.tv_sec) * 1000LL +
                   (loop.deadline.tv_nsec - now.tv_nsec) / 1000000;
    if ((loop.deadline.tv_nsec - now.tv_nsec) % 1000000 > 0)
        ms++;
    return ms < 0 ? 0 : static_cast<int>(ms);
}

bool timer_due()
{
    if (!loop.timer_armed)
        return false;
    struct timespec now = now_monotonic();
    return now.tv_sec > loop.deadline.tv_sec ||
           (now.tv_sec == loop.deadline.tv_sec && now.tv_nsec >= loop.deadline.tv_nsec);
}

extern "C" void note_signal(int signo)
{
    int saved = errno;
    unsigned char b = static_cast<unsigned char>(signo);
    // A full pipe already holds a pending signal; nothing is lost that matters.
    ssize_t n = write(loop.signal_writer.get(), &b, 1);
    (void)n;
    errno = saved;
}

void drain_signals()
{
    unsigned char buf[64];
    ssize_t n;
    while ((n = read(loop.signal_reader.get(), buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; i++)
            if (loop.signal_fn)
                loop.signal_fn(buf[i]);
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
    if (!loop.signal_reader) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) < 0) {
            syslog(LOG_ERR, "pipe: %m");
            exit(1);
        }
        loop.signal_reader.reset(ends[0]);
        loop.signal_writer.reset(ends[1]);
    }
    loop.signal_fn = fn;
    struct sigaction sa = {};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < count; i++)
        sigaction(signals[i], &sa, nullptr);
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
        if (loop.signal_reader)
            fds.push_back({loop.signal_reader.get(), POLLIN, 0});

        int ready = poll(fds.data(), fds.size(), timer_wait_ms());
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            syslog(LOG_ERR, "svc_run: - poll failed: %m");
            return;
        }
        if (loop.signal_reader && fds.back().revents)
            drain_signals();
        if (timer_due()) {
            loop.timer_armed = false;
            loop.timer_fn();
        }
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
