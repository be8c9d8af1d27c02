// The table of logged-in users built from the login-record database, and
// the idle time of a terminal line.
#pragma once

#include "rpc_proto/rusers.h"

#include <cstdint>
#include <ctime>
#include <sys/stat.h>
#include <utmpx.h>

// Entries a names reply carries at most.
constexpr int max_login_entries = MAXUSERS;

// The unsigned form of -1: the idle time is unknown.
constexpr uint32_t idle_unknown = 0xffffffffu;

// Seconds since the terminal was last read, rounded to whole minutes, in
// unsigned 32-bit arithmetic.
uint32_t idle_minutes(time_t now, time_t last_access);

using stat_fn = int (*)(const char *path, struct stat *st);

// Idle minutes of a line from its device under /dev; lines beginning with
// "X" take the smaller of "vga" and "mouse".
uint32_t line_idle(const char *line, time_t now, stat_fn examine = stat);

struct login_table {
    struct utmpx records[max_login_entries];
    struct utmpidle idle[max_login_entries];
    struct utmpidle *idle_ptrs[max_login_entries];
    struct ru_utmp plain[max_login_entries];
    struct ru_utmp *plain_ptrs[max_login_entries];
    int count;
};

// Fills one version-2 entry from a login record.
void fill_entry(struct utmpidle *e, const struct utmpx &u, time_t now, stat_fn examine = stat);

// Reads the database: the first 100 user-process records.
void build_login_table(login_table *t, time_t now);

// The number of user-process records, all of them.
int count_logins();
