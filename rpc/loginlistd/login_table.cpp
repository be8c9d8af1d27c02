#include "rpc/loginlistd/login_table.h"

#include <cstdio>
#include <cstring>

uint32_t idle_minutes(time_t now, time_t last_access)
{
    uint32_t seconds = static_cast<uint32_t>(now - last_access);
    return (seconds + 30u) / 60u;
}

uint32_t line_idle(const char *line, time_t now, stat_fn examine)
{
    if (line[0] == 'X') {
        uint32_t vga = line_idle("vga", now, examine);
        uint32_t mouse = line_idle("mouse", now, examine);
        return vga < mouse ? vga : mouse;
    }
    char path[64];
    snprintf(path, sizeof path, "%s/%s", "/dev", line);
    struct stat st;
    if (examine(path, &st) < 0)
        return idle_unknown;
    return idle_minutes(now, st.st_atime);
}

namespace {

// Copies a record text of size n into a protocol field of size m, without
// reading past either.
template <size_t M, size_t N> void copy_text(char (&to)[M], const char (&from)[N])
{
    size_t len = strnlen(from, N);
    if (len > M)
        len = M;
    memset(to, 0, M);
    memcpy(to, from, len);
}

} // namespace

void fill_entry(struct utmpidle *e, const struct utmpx &u, time_t now, stat_fn examine)
{
    copy_text(e->ui_utmp.ut_line, u.ut_line);
    copy_text(e->ui_utmp.ut_name, u.ut_user);
    copy_text(e->ui_utmp.ut_host, u.ut_host);
    e->ui_utmp.ut_time = u.ut_tv.tv_sec;
    char line[sizeof u.ut_line + 1];
    memcpy(line, u.ut_line, sizeof u.ut_line);
    line[sizeof u.ut_line] = '\0';
    e->ui_idle = line_idle(line, now, examine);
}

void build_login_table(login_table *t, time_t now)
{
    setutxent();
    t->count = 0;
    struct utmpx *u;
    while (t->count < max_login_entries && (u = getutxent()) != nullptr) {
        if (u->ut_type != USER_PROCESS)
            continue;
        int i = t->count++;
        t->records[i] = *u;
        fill_entry(&t->idle[i], t->records[i], now);
        t->idle_ptrs[i] = &t->idle[i];
        t->plain[i] = t->idle[i].ui_utmp;
        t->plain_ptrs[i] = &t->plain[i];
    }
    endutxent();
}

int count_logins()
{
    setutxent();
    int n = 0;
    struct utmpx *u;
    while ((u = getutxent()) != nullptr)
        if (u->ut_type == USER_PROCESS)
            n++;
    endutxent();
    return n;
}
