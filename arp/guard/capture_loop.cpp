#include "arp/guard/capture_loop.h"

#include <pcap.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include "arp/guard/arp_inspect.h"
#include "arp/guard/fake_mac.h"
#include "arp/guard/frame_decode.h"
#include "arp/guard/guard_log.h"
#include "arp/guard/guard_signals.h"
#include "arp/guard/guard_text.h"
#include "arp/guard/pair_index.h"
#include "arp/guard/pair_table.h"
#include "arp/guard/pid_file.h"
#include "arp/guard/verdict_actions.h"

int handle_frame_bytes(guard_state &g, const uint8_t *bytes, size_t caplen)
{
    int rc = run_deferred_signal_work(g);
    if (rc < 0)
        return rc;
    if (g.opt.update_secs > 0 && (rc = check_ethers_change(g)) < 0)
        return rc;
    if (g.opt.regen_secs > 0 && (rc = regenerate_fake_mac(g)) < 0)
        return rc;

    const frame_reading r = decode_arp_frame(bytes, caplen);
    if (!r.packet) {
        if (r.warning.text != nullptr)
            warn_frame(g, r.warning);
        return GUARD_OK;
    }
    const arp_packet &p = *r.packet;
    if (g.opt.debug >= 2)
        trace_frame(g, "RECV", p.op, p.fields);
    return act_on_verdict(g, p, inspect_request(p, g.table, g.opt, g.fake));
}

void handle_frame(unsigned char *user, const struct pcap_pkthdr *h, const unsigned char *bytes) noexcept
{
    guard_state &g = *reinterpret_cast<guard_state *>(user);
    int rc;
    try {
        rc = handle_frame_bytes(g, bytes, h != nullptr ? h->caplen : 0);
    } catch (const std::bad_alloc &) {
        // Out of memory ends the daemon here as everywhere else in it.
        log_message(g, LOG_ERROR, "malloc():", std::strerror(ENOMEM));
        rc = GUARD_EXIT;
    } catch (...) {
        // Nothing below throws anything else: a broken invariant.
        log_message(g, LOG_ERROR, "handle_frame():", "unexpected exception");
        rc = GUARD_EXIT;
    }
    if (rc < 0) {
        g.frame_rc = rc;
        if (pcap_t *p = g.capture.get())
            pcap_breakloop(p);
    }
}

void run_capture_loop(guard_state &g)
{
    for (;;) {
        if (int sig = g.received_signal) {
            g.received_signal = 0;
            if (g.opt.verbose)
                log_message(g, LOG_NOTICE, "SIGNAL received", strfmt("%d", sig).c_str());
        }
        if (g.stop_signal != 0)
            shut_down(g, g.stop_signal);
        // A signal noted while the capture waits is acted on now, not when
        // the next frame comes (the frame handler also runs this first).
        if (int rc = run_deferred_signal_work(g); rc < 0)
            leave(g, rc);
        if (pcap_loop(g.capture.get(), -1, handle_frame, reinterpret_cast<unsigned char *>(&g)) == -1) {
            log_message(g, LOG_ERROR, "pcap_loop()", "failed");
            shut_down(g, 1);
        }
        if (g.frame_rc < 0)
            leave(g, g.frame_rc);
    }
}

void leave(guard_state &g, int rc)
{
    if (rc == GUARD_SHUTDOWN)
        shut_down(g, 1);
    std::exit(1);
}

void shut_down(guard_state &g, int status)
{
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);

    if (g.opt.verbose)
        log_message(g, LOG_NOTICE,
                    strfmt("Exit on reason %d (pid: %u)", status, static_cast<unsigned>(getpid())).c_str(), "");
    g.history.slots.clear();
    g.history.slots.shrink_to_fit();
    clear_pairs(g.table);
    g.table.entries.shrink_to_fit();
    g.net.reset();
    g.capture.reset();
    remove_pid_file(g);
    if (FILE *f = g.log.release(); f != nullptr && std::fclose(f) != 0)
        std::fprintf(stderr, "fclose(%s): %s\n", g.opt.log_file.c_str(), std::strerror(errno));
    std::exit(status);
}
