#include "platform/sysstat/proc_parse.h"

namespace {

// Reads one unsigned decimal at pos, after spaces; false if none is there.
bool next_number(std::string_view s, size_t *pos, uint64_t *value)
{
    size_t i = *pos;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        i++;
    if (i >= s.size() || s[i] < '0' || s[i] > '9')
        return false;
    uint64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + static_cast<uint64_t>(s[i] - '0');
        i++;
    }
    *value = v;
    *pos = i;
    return true;
}

// The position just after "key" at the start of a line, or npos.
size_t find_line(std::string_view text, std::string_view key)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            (line[key.size()] == ' ' || line[key.size()] == '\t'))
            return at + key.size();
        at = end + 1;
    }
    return std::string_view::npos;
}

} // namespace

bool parse_cpu_times(std::string_view proc_stat, uint64_t out[5])
{
    size_t pos = find_line(proc_stat, "cpu");
    if (pos == std::string_view::npos)
        return false;
    uint64_t f[6]; // user nice system idle iowait irq; softirq follows
    for (auto &v : f)
        if (!next_number(proc_stat, &pos, &v))
            return false;
    uint64_t softirq = 0;
    next_number(proc_stat, &pos, &softirq);
    out[0] = f[0];
    out[1] = f[1];
    out[2] = f[2];
    out[3] = f[5] + softirq;
    out[4] = f[3] + f[4];
    return true;
}

bool parse_keyed_counter(std::string_view text, std::string_view key, uint64_t *value)
{
    size_t pos = find_line(text, key);
    return pos != std::string_view::npos && next_number(text, &pos, value);
}
