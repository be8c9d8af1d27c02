// Signals: the handler only notes the signal and wakes the capture loop;
// the loop ends the process on SIGINT and SIGTERM, and acts on SIGHUP,
// SIGUSR1 and SIGUSR2 as soon as it wakes, between frames.
#include "arp/guard/guard_signals.h"

#include <pcap.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstring>

#include "arp/guard/bad_pairs.h"
#include "arp/guard/guard_log.h"
#include "arp/guard/pair_table.h"

namespace {

// Size of the buffer each statistics line is formatted in.
constexpr size_t STAT_LINE = 64;

// The state the handler notes signals in, set before it is installed.
guard_state *signalled = nullptr;

extern "C" void on_signal(int sig)
{
    int saved = errno;
    guard_state &g = *signalled;
    g.received_signal = sig;
    if (sig == SIGINT || sig == SIGTERM)
        g.stop_signal = sig;
    else
        g.pending_signal = sig;
    if (pcap_t *p = g.capture.get())
        pcap_breakloop(p);
    errno = saved;
}

void stat_line(guard_state &g, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void stat_line(guard_state &g, const char *fmt, ...)
{
    char line[STAT_LINE];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    log_message(g, LOG_INFO, line, "");
}

int reopen_log(guard_state &g)
{
    g.log.reset();  // closed before it is opened anew
    g.log.reset(std::fopen(g.opt.log_file.c_str(), "a"));
    if (!g.log) {
        std::fprintf(g.err, "fopen(%s): %s\n", g.opt.log_file.c_str(), std::strerror(errno));
        return GUARD_SHUTDOWN;
    }
    log_message(g, LOG_NOTICE, "Log file reopened:", g.opt.log_file.c_str());
    return GUARD_OK;
}

}  // namespace

int install_signal_handlers(guard_state &g)
{
    static const struct {
        int sig;
        const char *name;
    } signals[] = {
        {SIGINT, "signal(SIGINT):"},   {SIGTERM, "signal(SIGTERM):"}, {SIGHUP, "signal(SIGHUP):"},
        {SIGUSR1, "signal(SIGUSR1):"}, {SIGUSR2, "signal(SIGUSR2):"},
    };
    signalled = &g;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a waiting capture wakes up
    for (const auto &s : signals) {
        if (sigaction(s.sig, &sa, nullptr) != 0) {
            log_message(g, LOG_ERROR, s.name, std::strerror(errno));
            return GUARD_EXIT;
        }
    }
    return GUARD_OK;
}

int run_deferred_signal_work(guard_state &g)
{
    // Taken and cleared in one step: a signal that comes meanwhile stays
    // pending for the next round.
    int sig = g.pending_signal.exchange(0);
    if (sig == 0)
        return GUARD_OK;
    switch (sig) {
    case SIGHUP: {
        int rc = rescan_ethers(g);
        if (rc < 0)
            return rc;
        if (getuid() == 0)
            return reopen_log(g);
        break;
    }
    case SIGUSR1:
        dump_pair_table(g);
        if (g.opt.history_slots > 0)
            dump_bad_pairs(g);
        report_statistics(g);
        break;
    case SIGUSR2:
        list_bad_pairs(g);
        break;
    default:
        break;
    }
    return GUARD_OK;
}

void report_statistics(guard_state &g)
{
    const arp_counters &c = g.counters;
    stat_line(g, "ARP statistics:");
    stat_line(g, "Total ARP who-has packets %u", c.who_has_total);
    stat_line(g, "Good MAC-IP pairs %u", c.good_pair);
    stat_line(g, "Gratuitous MAC-IP/weird %u/%u", c.good_gratuitous, c.weird_gratuitous);
    stat_line(g, "Zero MAC/IP %u/%u", c.zero_mac, c.zero_ip);
    stat_line(g, "New MAC-IP pairs %u", c.new_pair);
    stat_line(g, "Bad MAC-IP pairs %u", c.bad_pairs);
    stat_line(g, "Bad MAC/IP %u/%u", c.bad_mac, c.bad_ip);
    if (g.opt.duplex)
        stat_line(g, "Bad target IP %u", c.bad_target_ip);
    stat_line(g, "Bad gratuitous MAC-IP %u", c.bad_gratuitous);
    stat_line(g, "My/Fake/PreFake MAC %u/%u/%u", c.my_mac, c.fake_mac, c.prefake_mac);
    stat_line(g, "Mismatch sender Ether/ARP MAC %u", c.mismatch_sender);
    stat_line(g, "Non-zero target ARP MAC %u", c.nonzero_target);
    stat_line(g, "Non-bcast target Ether MAC %u", c.nonbcast_target);

    struct pcap_stat ps;
    if (!g.capture || pcap_stats(g.capture.get(), &ps) != 0) {
        log_message(g, LOG_WARNING, "pcap_stat()", "failed");
        return;
    }
    stat_line(g, "PCAP statistics:");
    stat_line(g, "Received/Dropped packets %u/%u", ps.ps_recv, ps.ps_drop);
}
