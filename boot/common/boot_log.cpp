#include "boot/common/boot_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <syslog.h>

int debug_level = 0;
const char *progname = "boot";
long local_utc_offset = 0;

namespace {

const char *const level_prefix[] = {
    "emerg(0): ", "alert(1): ", "crit(2):  ", "error(3): ",
    "warn(4):  ", "note(5):  ", "info(6):  ", "debug(7): ",
    "level(?): ",
};

int stderr_only_mode = 1;   // until log_setup
bool syslog_open = false;
bool echo_on = false;       // log_echo

} // namespace

const char *log_level_prefix(int level)
{
    if (level < 0 || level > 7)
        level = 8;
    return level_prefix[level];
}

void log_setup(int stderr_only, bool use_syslog)
{
    stderr_only_mode = stderr_only;
    if (!stderr_only && use_syslog && !syslog_open) {
        openlog(progname, LOG_PID | LOG_NDELAY, LOG_DAEMON);
        syslog_open = true;
    }
}

void log_echo(bool on)
{
    echo_on = on;
}

void log_msg(int level, const char *format, ...)
{
    bool to_stderr = stderr_only_mode || debug_level > 2 || (echo_on && level <= LOG_NOTICE);
    if (!to_stderr && !syslog_open)
        return;   // nothing would be written; skip the formatting
    char msg[log_message_size];
    va_list ap;
    va_start(ap, format);
    vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);
    if (to_stderr) {
        std::fprintf(stderr, "%s: %s %s\n", progname, log_level_prefix(level), msg);
        if (stderr_only_mode)
            return;
    }
    if (syslog_open) {
        int priority = (level >= 0 && level <= 7) ? level : LOG_DEBUG;
        syslog(priority | LOG_DAEMON, "%s", msg);
    }
}

void warning_msg(const char *format, ...)
{
    char msg[log_message_size];
    va_list ap;
    va_start(ap, format);
    vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);
    std::fprintf(stderr, "%s: %s\n", progname, msg);
}

const char *errno_text(void)
{
    return std::strerror(errno);
}

int utc_offset_west(time_t when, long *offset)
{
    struct tm local;
    if (localtime_r(&when, &local) == nullptr)
        return -1;
    *offset = -local.tm_gmtoff;
    return 0;
}

void init_time_zone(void)
{
    long offset = 0;
    if (utc_offset_west(time(nullptr), &offset) < 0) {
        log_msg(LOG_ERR, "localtime() failed");
        offset = 0;
    }
    local_utc_offset = offset;
}
