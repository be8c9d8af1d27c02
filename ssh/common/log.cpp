#include "ssh/common/log.h"

#include <strings.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct NamedNumber {
    const char *name;
    int value;
};

const NamedNumber log_levels[] = {
    {"QUIET", SYSLOG_LEVEL_QUIET},   {"FATAL", SYSLOG_LEVEL_FATAL},   {"ERROR", SYSLOG_LEVEL_ERROR},
    {"INFO", SYSLOG_LEVEL_INFO},     {"VERBOSE", SYSLOG_LEVEL_VERBOSE}, {"DEBUG", SYSLOG_LEVEL_DEBUG1},
    {"DEBUG1", SYSLOG_LEVEL_DEBUG1}, {"DEBUG2", SYSLOG_LEVEL_DEBUG2}, {"DEBUG3", SYSLOG_LEVEL_DEBUG3},
};

// Facility names with the syslog facility each stands for.
const struct {
    const char *name;
    int value;
    int syslog_facility;
} log_facilities[] = {
    {"DAEMON", SYSLOG_FACILITY_DAEMON, LOG_DAEMON}, {"USER", SYSLOG_FACILITY_USER, LOG_USER},
    {"AUTH", SYSLOG_FACILITY_AUTH, LOG_AUTH},       {"AUTHPRIV", SYSLOG_FACILITY_AUTHPRIV, LOG_AUTHPRIV},
    {"LOCAL0", SYSLOG_FACILITY_LOCAL0, LOG_LOCAL0}, {"LOCAL1", SYSLOG_FACILITY_LOCAL1, LOG_LOCAL1},
    {"LOCAL2", SYSLOG_FACILITY_LOCAL2, LOG_LOCAL2}, {"LOCAL3", SYSLOG_FACILITY_LOCAL3, LOG_LOCAL3},
    {"LOCAL4", SYSLOG_FACILITY_LOCAL4, LOG_LOCAL4}, {"LOCAL5", SYSLOG_FACILITY_LOCAL5, LOG_LOCAL5},
    {"LOCAL6", SYSLOG_FACILITY_LOCAL6, LOG_LOCAL6}, {"LOCAL7", SYSLOG_FACILITY_LOCAL7, LOG_LOCAL7},
};

// The process's logging state.
struct LogState {
    const char *ident = nullptr;  // syslog identity; nullptr before log_init
    int level = SYSLOG_LEVEL_INFO;
    int syslog_facility = LOG_AUTH;
    bool on_stderr = true;
    bool to_syslog = false;
    log_handler_fn *handler = nullptr;
    void *handler_ctx = nullptr;
    bool in_fatal = false;
};
LogState log_state;

// Copies text, writing control characters as octal escapes.
void sanitise(char *out, size_t outlen, const char *in)
{
    size_t o = 0;
    for (const auto *p = reinterpret_cast<const unsigned char *>(in); *p != '\0'; p++) {
        if (*p < 0x20 || *p == 0x7f) {
            if (o + 4 >= outlen)
                break;
            snprintf(out + o, 5, "\\%03o", *p);
            o += 4;
        } else {
            if (o + 1 >= outlen)
                break;
            out[o++] = (char)*p;
        }
    }
    out[o] = '\0';
}

int syslog_priority(int level)
{
    switch (level) {
    case SYSLOG_LEVEL_FATAL: return LOG_CRIT;
    case SYSLOG_LEVEL_ERROR: return LOG_ERR;
    case SYSLOG_LEVEL_INFO:
    case SYSLOG_LEVEL_VERBOSE: return LOG_INFO;
    default: return LOG_DEBUG;
    }
}

const char *stderr_prefix(int level)
{
    switch (level) {
    case SYSLOG_LEVEL_DEBUG1: return "debug1: ";
    case SYSLOG_LEVEL_DEBUG2: return "debug2: ";
    case SYSLOG_LEVEL_DEBUG3: return "debug3: ";
    default: return "";
    }
}

} // namespace

__attribute__((weak)) void cleanup_exit(int status)
{
    _exit(status);
}

int log_level_number(const char *name)
{
    if (name == nullptr)
        return -1;
    for (const auto &l : log_levels)
        if (strcasecmp(name, l.name) == 0)
            return l.value;
    return -1;
}

int log_facility_number(const char *name)
{
    if (name == nullptr)
        return -1;
    for (const auto &f : log_facilities)
        if (strcasecmp(name, f.name) == 0)
            return f.value;
    return -1;
}

const char *log_level_name(int level)
{
    for (const auto &l : log_levels)
        if (l.value == level)
            return l.name;
    return nullptr;
}

const char *log_facility_name(int facility)
{
    for (const auto &f : log_facilities)
        if (f.value == facility)
            return f.name;
    return nullptr;
}

int log_level_get(void) { return log_state.level; }

void log_set_handler(log_handler_fn *handler, void *ctx)
{
    log_state.handler = handler;
    log_state.handler_ctx = ctx;
}

void log_init(const char *av0, int level, int facility, int on_stderr)
{
    if (log_level_name(level) == nullptr) {
        fprintf(stderr, "Unrecognized internal syslog level code %d\n", level);
        cleanup_exit(1);
    }
    const char *name = log_facility_name(facility);
    if (name == nullptr) {
        fprintf(stderr, "Unrecognized internal syslog facility code %d\n", facility);
        cleanup_exit(1);
    }
    for (const auto &f : log_facilities)
        if (f.value == facility)
            log_state.syslog_facility = f.syslog_facility;
    log_state.level = level;
    log_state.on_stderr = on_stderr != 0;
    log_state.to_syslog = true;
    // syslog keeps the identity pointer: keep one copy for the process.
    static char ident[64];
    snprintf(ident, sizeof(ident), "%s", av0 != nullptr ? av0 : "unknown");
    log_state.ident = ident;
    closelog();
    openlog(log_state.ident, LOG_PID, log_state.syslog_facility);
}

void sshlogv(int level, const char *fmt, va_list ap)
{
    if (level > log_state.level && level != SYSLOG_LEVEL_FATAL)
        return;
    if (level == SYSLOG_LEVEL_FATAL && log_state.level == SYSLOG_LEVEL_QUIET && log_state.handler == nullptr)
        return;
    int saved_errno = errno;
    char raw[LOG_MSG_MAX], msg[LOG_MSG_MAX];
    vsnprintf(raw, sizeof(raw), fmt, ap);
    sanitise(msg, sizeof(msg), raw);
    if (log_state.handler != nullptr) {
        log_state.handler(level, msg, log_state.handler_ctx);
    } else {
        if (log_state.on_stderr) {
            char line[LOG_MSG_MAX + 16];
            int n = snprintf(line, sizeof(line), "%s%s\n", stderr_prefix(level), msg);
            if (n > 0) {
                ssize_t w = write(STDERR_FILENO, line, (size_t)n < sizeof(line) ? (size_t)n : sizeof(line) - 1);
                (void)w;
            }
        }
        if (log_state.to_syslog)
            syslog(syslog_priority(level), "%s", msg);
    }
    errno = saved_errno;
}

void sshlog(int level, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    sshlogv(level, fmt, ap);
    va_end(ap);
}

void fatal(const char *fmt, ...)
{
    // A fatal error raised while cleaning up after one must not loop.
    if (log_state.in_fatal)
        _exit(255);
    log_state.in_fatal = true;
    // A cleanup_exit that unwinds instead of exiting (a test or fuzz
    // harness catching the fatal) leaves the next fatal error armed.
    struct rearm {
        ~rearm() { log_state.in_fatal = false; }
    } rearm_on_unwind;
    va_list ap;
    va_start(ap, fmt);
    sshlogv(SYSLOG_LEVEL_FATAL, fmt, ap);
    va_end(ap);
    cleanup_exit(255);
}

#define DEFINE_LOGGER(fn, lvl)                                                                     \
    void fn(const char *fmt, ...)                                                                  \
    {                                                                                              \
        va_list ap;                                                                                \
        va_start(ap, fmt);                                                                         \
        sshlogv(lvl, fmt, ap);                                                                     \
        va_end(ap);                                                                                \
    }

DEFINE_LOGGER(error, SYSLOG_LEVEL_ERROR)
DEFINE_LOGGER(logit, SYSLOG_LEVEL_INFO)
DEFINE_LOGGER(verbose, SYSLOG_LEVEL_VERBOSE)
DEFINE_LOGGER(debug, SYSLOG_LEVEL_DEBUG1)
DEFINE_LOGGER(debug2, SYSLOG_LEVEL_DEBUG2)
DEFINE_LOGGER(debug3, SYSLOG_LEVEL_DEBUG3)
