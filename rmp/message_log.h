// Messages of the boot server.  They go to syslog unless a test or the
// check mode has set a sink; "%m" stands for the text of errno as it was at
// the call.
#pragma once

#include <cstdio>
#include <string>

namespace rmp {

void rmp_log(int priority, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// A sink receives every message, formatted, in place of syslog.  nullptr
// restores syslog.
using LogSink = void (*)(int priority, const std::string &text);
void SetLogSink(LogSink sink);

// While a stream is set, every message at warning priority or above is also
// written to it as "rmploader: <message>": start-up failures reach the
// terminal or service manager that started the server.  nullptr stops it.
void SetLogEcho(FILE *to);

// The message as the echo writes it: the program name in front, one
// trailing newline.
std::string EchoLine(const std::string &text);

} // namespace rmp
