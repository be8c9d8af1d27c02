#include "routing/client/reply_lines.h"

#include <climits>

namespace tarnctl {

namespace {

constexpr int code_limit = 10000;
constexpr char codes_indent[] = "     ";

bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The leading number as a "%d" conversion reads it; the value saturates
// instead of overflowing, which keeps every out-of-range number out of range.
bool leading_number(const char *s, size_t length, long *value)
{
    size_t i = 0;
    while (i < length && is_c_space(s[i]))
        i++;
    bool negative = false;
    if (i < length && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    if (i == length || s[i] < '0' || s[i] > '9')
        return false;
    long v = 0;
    for (; i < length && s[i] >= '0' && s[i] <= '9'; i++)
        if (v < LONG_MAX / 10 - 10)
            v = v * 10 + (s[i] - '0');
    *value = negative ? -v : v;
    return true;
}

// Writes prefix, text and suffix; returns the count of bytes printed.
size_t emit(FILE *out, const char *prefix, size_t prefix_length, const char *text, size_t length,
            const char *suffix, size_t suffix_length)
{
    if (prefix_length)
        fwrite_unlocked(prefix, 1, prefix_length, out);
    fwrite_unlocked(text, 1, length, out);
    if (suffix_length == 1)
        putc_unlocked(suffix[0], out);
    else
        fwrite_unlocked(suffix, 1, suffix_length, out);
    return prefix_length + length + suffix_length;
}

} // namespace

ReplyLine classify_reply_line(const char *line, size_t length)
{
    if (length >= 1 && line[0] == '+')
        return {ReplyKind::async, 0, false};
    if (length >= 1 && line[0] == ' ')
        return {ReplyKind::continuation, 0, false};
    long code;
    if (length > 4 && (line[4] == ' ' || line[4] == '-') && leading_number(line, length, &code) && code >= 0 &&
        code < code_limit)
        return {ReplyKind::coded, static_cast<int>(code), line[4] == ' '};
    return {ReplyKind::unrecognised, 0, false};
}

bool handle_reply_line(ReplyState &state, const char *line, size_t length, FILE *out)
{
    length = strnlen(line, length);
    ReplyLine kind = classify_reply_line(line, length);
    size_t printed = 0;
    const bool silent = state.suppress_output != 0;
    switch (kind.kind) {
    case ReplyKind::async:
        if (!silent)
            printed = emit(out, ">>> ", 4, line + 1, length - 1, "\n", 1);
        break;
    case ReplyKind::continuation:
        if (!silent)
            printed = emit(out, codes_indent, state.show_codes ? 5 : 0, line + 1, length - 1, "\n", 1);
        break;
    case ReplyKind::coded:
        if (kind.code >= first_error_code)
            state.error_reply = 1;
        if (!silent && kind.code != 0) {
            if (state.show_codes)
                printed = emit(out, "", 0, line, length, "\n", 1);
            else
                printed = emit(out, "", 0, line + 5, length - 5, "\n", 1);
        }
        if (kind.last) {
            state.awaiting_reply = 0;
            state.suppress_output = 0;
            return false;
        }
        break;
    case ReplyKind::unrecognised:
        if (!silent)
            printed = emit(out, "??? <", 5, line, length, ">\n", 2);
        break;
    }
    if (!state.on_terminal || !state.awaiting_reply || state.suppress_output || state.startup_pending ||
        printed == 0 || state.screen_columns <= 0)
        return false;
    long lines = (static_cast<long>(printed) + state.screen_columns - 1) / state.screen_columns;
    state.page_lines += static_cast<int>(lines > INT_MAX / 2 ? INT_MAX / 2 : lines);
    return state.page_lines >= state.screen_rows;
}

} // namespace tarnctl
