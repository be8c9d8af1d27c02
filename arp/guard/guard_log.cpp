#include "arp/guard/guard_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "arp/guard/guard_text.h"

const char *level_name(int level)
{
    switch (level) {
    case LOG_ERROR:
        return "error";
    case LOG_WARNING:
        return "warning";
    case LOG_NOTICE:
        return "notice";
    case LOG_INFO:
        return "info";
    default:
        return "unknown";
    }
}

time_str time_text(time_t t)
{
    time_str out{};
    char full[32];
    if (ctime_r(&t, full) != nullptr && std::strlen(full) >= 19)
        std::memcpy(out.s, full + 4, 15);
    else
        std::memcpy(out.s, "??? ?? ??:??:??", 15);
    out.s[15] = '\0';
    return out;
}

void log_message(guard_state &g, int level, const char *text1, const char *text2, bool echo)
{
    time_str when = time_text(g.io.now());
    if (g.err != nullptr) {
        if (echo || (g.echo_errors && level == LOG_ERROR)) {
            std::fprintf(g.err, "%s %s: %s %s\n", when.s, PROGRAM_NAME, text1, text2);
        } else {
            if (g.opt.debug >= 2)
                std::fprintf(g.err, "%s ", when.s);
            if (g.opt.debug >= 1)
                std::fprintf(g.err, "%s %s\n", text1, text2);
        }
    }
    if (g.log) {
        std::fprintf(g.log.get(), "%s %s %s %s\n", when.s, level_name(level), text1, text2);
        std::fflush(g.log.get());
    }
}

void trace(guard_state &g, const char *fmt, ...)
{
    if (g.err == nullptr)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(g.err, fmt, ap);
    va_end(ap);
}

void trace_frame(guard_state &g, const char *what, unsigned op, const arp_fields &f)
{
    trace(g, "%s ARP %u: ", what, op);
    trace(g, "%-17s -> ", mac_text(f.eth_src).s);
    trace(g, "%-17s\n  ", mac_text(f.eth_dst).s);
    trace(g, "sdr %-17s %-15s  ", mac_text(f.sender_mac).s, ip_text(f.sender_ip).s);
    trace(g, "trg %-17s %-15s\n", mac_text(f.target_mac).s, ip_text(f.target_ip).s);
}

void warn_frame(guard_state &g, const frame_warning &w)
{
    char value[8];
    std::snprintf(value, sizeof value, "0x%x", static_cast<unsigned>(w.value));
    log_message(g, LOG_WARNING, w.text, value);
}
