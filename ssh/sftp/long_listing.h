// The long-listing line sent with each directory entry: mode letters, link
// count, owner, group, size, date and name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>

// Longest line, without its terminating NUL.
inline constexpr size_t LONG_LISTING_MAX = 1023;
// Entries modified within this many seconds before now show the time of
// day; older or future ones show the year (half a year).
inline constexpr time_t LONG_LISTING_RECENT_SECS = 15768000;

// The 10 mode letters and a blank, in p (at least 12 bytes).
void strmode(mode_t mode, char *p);
// Name of a user or group id from the account databases, cached; the id in
// decimal when it has no name. The text stays valid until the next call.
const char *user_from_uid(uid_t uid);
const char *group_from_gid(gid_t gid);
// Forgets every cached name (the databases changed).
void name_cache_flush(void);
// The line for an entry called name with status st, dated against now.
// New text; free() it.
char *long_listing_line_at(const char *name, const struct stat *st, time_t now);
// The same, dated against the current time.
char *long_listing_line(const char *name, const struct stat *st);
