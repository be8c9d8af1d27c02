// Fatal errors: one message on standard error, terminal restored, status 1.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace tarnctl {

inline constexpr size_t failure_buffer_size = 1024;

// Formats a fatal message the way fail() prints it: "???" when formatting
// fails, and a message that does not fit keeps its first 924 characters
// followed by " ... <too long>".
void format_failure(char (&buffer)[failure_buffer_size], const char *format, va_list args);

[[noreturn]] void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace tarnctl
