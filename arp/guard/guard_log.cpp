#include "arp/guard/guard_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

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
        if (g.opt.debug >= 2 || echo)
            std::fprintf(g.err, "%s ", when.s);
        if (g.opt.debug >= 1 || echo)
            std::fprintf(g.err, "%s %s\n", text1, text2);
    }
    if (g.log != nullptr) {
        std::fprintf(g.log, "%s %s %s %s\n", when.s, level_name(level), text1, text2);
        std::fflush(g.log);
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
