// Logging to syslog and, when asked, to standard error.
//
// Until log_init is called, messages of level INFO and more urgent go to
// standard error only. After log_init(name, level, facility, on_stderr),
// messages up to the given level go to syslog with that identity (plus the
// process id) and facility, and to standard error as well when on_stderr is
// set. Control characters in messages are written as \ooo octal escapes, so
// text from a peer cannot forge extra log lines.
#pragma once

#include <cstdarg>

// Levels, from least to most detailed.
enum LogLevel {
    SYSLOG_LEVEL_QUIET = 0,
    SYSLOG_LEVEL_FATAL = 1,
    SYSLOG_LEVEL_ERROR = 2,
    SYSLOG_LEVEL_INFO = 3,
    SYSLOG_LEVEL_VERBOSE = 4,
    SYSLOG_LEVEL_DEBUG1 = 5,
    SYSLOG_LEVEL_DEBUG2 = 6,
    SYSLOG_LEVEL_DEBUG3 = 7,
    SYSLOG_LEVEL_NOT_SET = -1
};

// Facilities.
enum SyslogFacility {
    SYSLOG_FACILITY_DAEMON = 0,
    SYSLOG_FACILITY_USER = 1,
    SYSLOG_FACILITY_AUTH = 2,
    SYSLOG_FACILITY_AUTHPRIV = 3,
    SYSLOG_FACILITY_LOCAL0 = 4,
    SYSLOG_FACILITY_LOCAL1 = 5,
    SYSLOG_FACILITY_LOCAL2 = 6,
    SYSLOG_FACILITY_LOCAL3 = 7,
    SYSLOG_FACILITY_LOCAL4 = 8,
    SYSLOG_FACILITY_LOCAL5 = 9,
    SYSLOG_FACILITY_LOCAL6 = 10,
    SYSLOG_FACILITY_LOCAL7 = 11,
    SYSLOG_FACILITY_NOT_SET = -1
};

// Longest message text; longer messages are cut.
inline constexpr int LOG_MSG_MAX = 1024;

// Sets identity, level, facility and whether standard error gets a copy.
// A level or facility outside the tables above (such as -1 from an unknown
// name) is reported on standard error and ends the process through
// cleanup_exit(1).
void log_init(const char *av0, int level, int facility, int on_stderr);
// Level and facility numbers of their names (case ignored): QUIET, FATAL,
// ERROR, INFO, VERBOSE, DEBUG (= DEBUG1), DEBUG1, DEBUG2, DEBUG3; DAEMON,
// USER, AUTH, AUTHPRIV, LOCAL0..LOCAL7. -1 for an unknown or null name.
int log_level_number(const char *name);
int log_facility_number(const char *name);
const char *log_level_name(int level);
const char *log_facility_name(int facility);
// The level in force.
int log_level_get(void);

// Receives every message that passes the level, in place of syslog and
// standard error (for tests); nullptr restores normal output.
typedef void log_handler_fn(int level, const char *msg, void *ctx);
void log_set_handler(log_handler_fn *handler, void *ctx);

// Ends the process with the given status. A program may define its own
// (it then runs on every fatal error); the library's default calls _exit.
[[noreturn]] void cleanup_exit(int status);

// Logs at FATAL level and ends the process through cleanup_exit(255).
[[noreturn]] void fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void logit(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void verbose(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void debug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void debug2(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void debug3(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Logs at the given level.
void sshlog(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void sshlogv(int level, const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));
