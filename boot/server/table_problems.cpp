#include "boot/server/table_problems.h"

#include "boot/common/boot_log.h"

#include <cstdarg>
#include <cstdio>

namespace {

table_reading *current = nullptr;   // the reading in scope, if any

// Room for the longest problem: a whole entry name and tag around the
// text; the log cuts it further.
constexpr size_t problem_text_size = 256;

} // namespace

table_reading_scope::table_reading_scope(table_reading &reading) : outer_(current)
{
    current = &reading;
}

table_reading_scope::~table_reading_scope()
{
    current = outer_;
}

void table_problem(int level, const char *format, ...)
{
    char text[problem_text_size];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (current == nullptr)
        log_msg(level, "%s", text);
    else if (current->report_to != nullptr)
        std::fprintf(current->report_to, "%s:%d: %s\n", current->path, current->line, text);
    else
        log_msg(level, "%s (%s:%d)", text, current->path, current->line);
}
