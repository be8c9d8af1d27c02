// Diagnostics of the boot daemons.
//
// Messages carry a level 0..7 and are cut to fit a 128-byte buffer.  Before
// log_setup, or while the debug level is above 2, they are written to
// standard error as "<program>: <level prefix> <message>"; once set up for
// normal output, the server also sends each message to syslog (daemon
// facility).  The relay has no syslog output.
#pragma once

#include <cstddef>
#include <ctime>

// Shared program state read by the diagnostics.
extern int debug_level;          // verbosity set with -d
extern const char *progname;     // program name, from argv[0]
extern long local_utc_offset;    // seconds west of UTC (server only)

constexpr size_t log_message_size = 128;   // message buffer; longer ones are cut

// Text put in front of a message of `level` (any level above 7 gives
// "level(?): ").
const char *log_level_prefix(int level);

// stderr_only: 1 = standard error only, 0 = normal.  With `use_syslog` (the
// server) normal mode also opens syslog with the program name as identity,
// the process id and the daemon facility.
void log_setup(int stderr_only, bool use_syslog = false);

void log_msg(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// While on, a message at notice level or more severe also goes to standard
// error (as above) when it would not anyway: a daemon turns it on for its
// start-up, so that what stops it there reaches whoever started it, and
// off once it detaches or begins to serve.
void log_echo(bool on);

// A warning in the system's style, always written: "<program>: <message>"
// on standard error (option problems, fatal start-up messages).
void warning_msg(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The system's text for the current errno.
const char *errno_text(void);

// Set local_utc_offset from the local time now (logs "localtime() failed"
// at error level and uses 0 when it cannot be computed).
void init_time_zone(void);

// local_utc_offset for the moment `when` (seconds west of UTC); returns -1
// and leaves `offset` alone when the local time cannot be computed.
int utc_offset_west(time_t when, long *offset);
