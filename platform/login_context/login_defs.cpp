// Reading the defaults of a login from the text of a login.defs file.
#include "platform/login_context/login_context.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string_view login_defs_value(std::string_view text, std::string_view key)
{
    std::string_view found;
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = trim(text.substr(0, eol));
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        if (line.empty() || line.front() == '#')
            continue;
        size_t end = 0;
        while (end < line.size() && !is_blank(line[end]))
            end++;
        if (line.substr(0, end) != key)
            continue;
        // The last setting of a key wins, as in the shadow tools.
        found = trim(line.substr(end));
    }
    return found;
}

mode_t login_defs_umask(std::string_view text)
{
    std::string_view v = login_defs_value(text, "UMASK");
    if (v.empty() || v.size() > 4)
        return login_default_umask;
    mode_t mask = 0;
    for (char c : v) {
        if (c < '0' || c > '7')
            return login_default_umask;
        mask = mask * 8 + static_cast<mode_t>(c - '0');
    }
    return mask & 0777;
}

std::string login_defs_path_for(std::string_view text, uid_t uid)
{
    std::string_view v = login_defs_value(text, uid == 0 ? "ENV_SUPATH" : "ENV_PATH");
    if (v.substr(0, 5) == "PATH=")
        v.remove_prefix(5);
    if (v.empty())
        return uid == 0 ? login_default_superuser_path : login_default_path;
    return std::string(v);
}
