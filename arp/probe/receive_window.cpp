#include "arp/probe/receive_window.h"

#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "arp/probe/reply_filter.h"
#include "arp/probe/reply_output.h"

constexpr long nanoseconds_per_second = 1000000000L;
constexpr uint32_t microseconds_per_second = 1000000;

int monotonic_now(probe_settings &s, timespec *t, FILE *err)
{
    if (clock_gettime(CLOCK_MONOTONIC, t) == 0)
        return 0;
    std::fprintf(err, "linkprobe: clock_gettime(): %s\n", std::strerror(errno));
    s.stop_requested = 1;
    return -1;
}

timespec window_deadline(const timespec &now, uint32_t wait_us)
{
    timespec d;
    d.tv_sec = now.tv_sec + static_cast<time_t>(wait_us / microseconds_per_second);
    d.tv_nsec = now.tv_nsec + static_cast<long>(wait_us % microseconds_per_second) * 1000L;
    if (d.tv_nsec >= nanoseconds_per_second) {
        d.tv_sec += d.tv_nsec / nanoseconds_per_second;
        d.tv_nsec %= nanoseconds_per_second;
    }
    return d;
}

timespec window_remaining(const timespec &deadline, const timespec &now, uint32_t wait_us,
                          bool *last_pass)
{
    static const timespec one_ns = {0, 1};
    timespec r;
    r.tv_sec = deadline.tv_sec - now.tv_sec;
    r.tv_nsec = deadline.tv_nsec - now.tv_nsec;
    if (r.tv_nsec < 0) {
        r.tv_nsec += nanoseconds_per_second;
        r.tv_sec--;
    }
    if (r.tv_sec < 0) {
        *last_pass = true;
        return one_ns;
    }
    time_t whole = static_cast<time_t>(wait_us / microseconds_per_second);
    long part_ns = static_cast<long>(wait_us % microseconds_per_second) * 1000L;
    if (r.tv_sec > whole || (r.tv_sec == whole && r.tv_nsec > part_ns)) {
        *last_pass = true;
        return one_ns;
    }
    return r;
}

void capture_callback(u_char *user, const pcap_pkthdr *header, const u_char *bytes) noexcept
{
    auto *st = reinterpret_cast<probe_state *>(user);
    probe_settings &s = st->settings;
    if (s.stop_requested)
        return;   // a reply limit reached earlier in this batch
    captured_frame f{bytes, header->caplen, header->len, {0, 0}};
    if (monotonic_now(s, &f.arrival, stderr) < 0)
        return;
    if (s.probe_mode == probe_mode_t::ip_probe)
        handle_arp_reply(s, st->run, f, stdout);
    else
        handle_icmp_reply(s, st->run, f, stdout);
    if (s.stop_requested)
        pcap_breakloop(st->capture.get());
}

void run_receive_window(probe_state &st, FILE *out, FILE *err)
{
    probe_settings &s = st.settings;
    pcap_t *p = st.capture.get();

    if (s.verbosity > 3)
        std::fprintf(out, "linkprobe: receiving packets...\n");
    timespec now;
    if (monotonic_now(s, &now, err) < 0)
        return;
    const timespec deadline = window_deadline(now, s.wait_us);
    const int fd = pcap_get_selectable_fd(p);
    const uint32_t start_count = st.run.received_count;

    for (bool done = false; !done;) {
        if (monotonic_now(s, &now, err) < 0)
            return;
        bool last_pass = false;
        timespec left = window_remaining(deadline, now, s.wait_us, &last_pass);
        if (s.verbosity > 2)
            std::fprintf(out, "linkprobe: listening for %ld.%09ld s\n",
                         static_cast<long>(left.tv_sec), left.tv_nsec);
        done = last_pass;
        if (s.stop_requested)
            return;

        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval timeout = {left.tv_sec, static_cast<suseconds_t>(left.tv_nsec / 1000)};
        int n = select(fd + 1, &readable, nullptr, nullptr, &timeout);
        if (n < 0) {
            if (errno == EINTR) {
                done = false;
                continue;
            }
            std::fprintf(err, "linkprobe: select(): %s\n", std::strerror(errno));
            s.stop_requested = 1;
            return;
        }
        if (n == 0) {
            if (st.run.received_count == start_count)
                print_silence(s, out);
            return;
        }
        int handled = pcap_dispatch(p, -1, capture_callback, reinterpret_cast<u_char *>(&st));
        if (handled < 0) {
            usleep(1);
            if (s.verbosity > 3)
                std::fprintf(err, "linkprobe: pcap_dispatch(): %d\n", handled);
        }
    }
}
