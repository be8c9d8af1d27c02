#include "rmp/message_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <syslog.h>

namespace rmp {

namespace {
LogSink sink;
}

void SetLogSink(LogSink s) { sink = s; }

void rmp_log(int priority, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    if (sink == nullptr) {
        vsyslog(priority, fmt, ap);
    } else {
        // The C library's printf knows "%m" as syslog does.
        char text[2048];
        std::vsnprintf(text, sizeof text, fmt, ap);
        sink(priority, text);
    }
    va_end(ap);
}

} // namespace rmp
