// The daemon's log file writer and the traces on standard error.
#pragma once

#include <ctime>

#include "arp/guard/frame_decode.h"
#include "arp/guard/guard_state.h"

const char *level_name(int level);

// The 15 characters of ctime() after the weekday: "Dec 22 13:40:46".
struct time_str {
    char s[16];
};
time_str time_text(time_t t);

// Appends "<time> <level> <text1> <text2>" to the log file (flushed) and,
// by the debug level, echoes to standard error. With `echo`, and for an
// error while the daemon starts, the line goes to standard error as
// "<time> arpwarden: <text1> <text2>" whatever the debug level.
void log_message(guard_state &g, int level, const char *text1, const char *text2, bool echo = false);

// A trace line on standard error (callers gate it by debug level).
void trace(guard_state &g, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// "<what> ARP <op>: " and the frame's four address pairs on standard error
// (callers gate it by debug level).
void trace_frame(guard_state &g, const char *what, unsigned op, const arp_fields &f);

// The warning on a frame that is not inspected: its text with "0x%x".
void warn_frame(guard_state &g, const frame_warning &w);
