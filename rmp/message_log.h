// Messages of the boot server.  They go to syslog unless a test has set a
// sink; "%m" stands for the text of errno as it was at the call.
#pragma once

#include <string>

namespace rmp {

void rmp_log(int priority, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// A sink receives every message, formatted, in place of syslog.  nullptr
// restores syslog.
using LogSink = void (*)(int priority, const std::string &text);
void SetLogSink(LogSink sink);

} // namespace rmp
