#include "rmp/message_log.h"

#include <cerrno>
#include <cstdarg>
#include <syslog.h>

namespace rmp {

namespace {
LogSink sink;
FILE *echo;
} // namespace

void SetLogSink(LogSink s) { sink = s; }

void SetLogEcho(FILE *to) { echo = to; }

std::string EchoLine(const std::string &text)
{
    std::string line = "rmploader: " + text;
    if (line.back() != '\n')
        line += '\n';
    return line;
}

void rmp_log(int priority, const char *fmt, ...)
{
    // The C library's printf knows "%m" as syslog does.
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (sink == nullptr)
        syslog(priority, "%s", text);
    else
        sink(priority, text);
    if (echo != nullptr && LOG_PRI(priority) <= LOG_WARNING) {
        std::fputs(EchoLine(text).c_str(), echo);
        std::fflush(echo);
    }
}

} // namespace rmp
