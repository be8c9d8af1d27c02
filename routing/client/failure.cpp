#include "routing/client/failure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "routing/client/terminal.h"

namespace tarnctl {

namespace {
constexpr char too_long_tail[] = " ... <too long>";
constexpr size_t tail_room = 100;
} // namespace

void format_failure(char (&buffer)[failure_buffer_size], const char *format, va_list args)
{
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0)
        std::strcpy(buffer, "???");
    else if (static_cast<size_t>(n) >= sizeof buffer)
        std::memcpy(buffer + sizeof buffer - tail_room, too_long_tail, sizeof too_long_tail);
}

void fail(const char *format, ...)
{
    restore_terminal();
    char buffer[failure_buffer_size];
    va_list args;
    va_start(args, format);
    format_failure(buffer, format, args);
    va_end(args);
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", buffer);
    std::exit(1);
}

} // namespace tarnctl
