// Failure reporting and the switches between the daemon and privileged
// identities.
#include "jobs/run_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <syslog.h>
#include <unistd.h>

run_state run;

namespace {

// The system error suffix of a failure, joined to the format in a buffer of
// the format's length plus 5.
constexpr const char *error_suffix = ": %m";

// The text of the system's warning functions ("spoolexec: message: error"),
// written at once so that the lines of jobs failing together do not mix.
void warn_line(bool with_error, const char *fmt, va_list ap)
{
    int saved = errno;
    char line[1024];
    int n = std::snprintf(line, sizeof line, "%s: ", program_invocation_short_name);
    size_t used = n > 0 ? static_cast<size_t>(n) : 0;
    if (used < sizeof line) {
        n = std::vsnprintf(line + used, sizeof line - used, fmt, ap);
        used = n > 0 ? std::min(sizeof line - 1, used + static_cast<size_t>(n)) : used;
    }
    if (with_error && used < sizeof line) {
        n = std::snprintf(line + used, sizeof line - used, ": %s", std::strerror(saved));
        used = n > 0 ? std::min(sizeof line - 1, used + static_cast<size_t>(n)) : used;
    }
    if (used >= sizeof line - 1)
        used = sizeof line - 2;
    line[used++] = '\n';
    (void)!write(STDERR_FILENO, line, used);
}

[[noreturn]] void report(bool with_error, const char *fmt, va_list ap)
{
    if (run.debug_mode) {
        warn_line(with_error, fmt, ap);
    } else if (with_error) {
        int saved = errno;
        size_t size = std::strlen(fmt) + 5;
        std::string joined(size, '\0');
        std::snprintf(joined.data(), size, "%s%s", fmt, error_suffix);
        errno = saved;
        vsyslog(LOG_ERR, joined.c_str(), ap);
    } else {
        vsyslog(LOG_ERR, fmt, ap);
    }
    std::exit(EXIT_FAILURE);
}

[[noreturn]] void identity_failed(const char *what, ...)
{
    va_list ap;
    va_start(ap, what);
    warn_line(true, what, ap);
    va_end(ap);
    std::exit(EXIT_FAILURE);
}

} // namespace

void log_failure(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    report(true, fmt, ap);
}

void log_refusal(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    report(false, fmt, ap);
}

void priv_start()
{
    if (seteuid(run.privileged_uid) < 0)
        identity_failed("seteuid failed");
    if (setegid(run.privileged_gid) < 0)
        identity_failed("setegid failed");
}

void priv_end()
{
    if (setegid(daemon_gid) < 0)
        identity_failed("setegid failed");
    if (seteuid(daemon_uid) < 0)
        identity_failed("seteuid failed");
}
