#include "ssh/sftp/long_listing.h"

#include <grp.h>
#include <pwd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "ssh/common/checked_alloc.h"

void strmode(mode_t mode, char *p)
{
    switch (mode & S_IFMT) {
    case S_IFDIR: *p++ = 'd'; break;
    case S_IFCHR: *p++ = 'c'; break;
    case S_IFBLK: *p++ = 'b'; break;
    case S_IFREG: *p++ = '-'; break;
    case S_IFLNK: *p++ = 'l'; break;
    case S_IFSOCK: *p++ = 's'; break;
    case S_IFIFO: *p++ = 'p'; break;
    default: *p++ = '?'; break;
    }
    // One group of three letters; special is the set-id or sticky bit that
    // shares the execute place, shown as lower (with execute) or upper case.
    auto group = [&p, mode](mode_t r, mode_t w, mode_t x, mode_t special, char letter) {
        *p++ = (mode & r) ? 'r' : '-';
        *p++ = (mode & w) ? 'w' : '-';
        if (mode & special)
            *p++ = (mode & x) ? letter : (char)(letter - 'a' + 'A');
        else
            *p++ = (mode & x) ? 'x' : '-';
    };
    group(S_IRUSR, S_IWUSR, S_IXUSR, S_ISUID, 's');
    group(S_IRGRP, S_IWGRP, S_IXGRP, S_ISGID, 's');
    group(S_IROTH, S_IWOTH, S_IXOTH, S_ISVTX, 't');
    *p++ = ' ';
    *p = '\0';
}

namespace {

// Direct-mapped caches of id-to-name look-ups, misses included: a listing
// of a large directory asks for the same few owners again and again.
constexpr unsigned NAME_CACHE_SLOTS = 64;
constexpr size_t NAME_MAX_TEXT = 32;

struct name_slot {
    bool valid;
    unsigned id;
    char name[NAME_MAX_TEXT + 1];
};

name_slot user_cache[NAME_CACHE_SLOTS];
name_slot group_cache[NAME_CACHE_SLOTS];

template <typename Lookup>
const char *cached_name(name_slot *cache, unsigned id, Lookup lookup)
{
    name_slot *s = &cache[id % NAME_CACHE_SLOTS];
    if (s->valid && s->id == id)
        return s->name;
    const char *name = lookup(id);
    if (name != nullptr)
        snprintf(s->name, sizeof(s->name), "%s", name);
    else
        snprintf(s->name, sizeof(s->name), "%u", id);
    s->id = id;
    s->valid = true;
    return s->name;
}

} // namespace

const char *user_from_uid(uid_t uid)
{
    return cached_name(user_cache, uid, [](unsigned id) -> const char * {
        struct passwd *pw = getpwuid(id);
        return pw != nullptr ? pw->pw_name : nullptr;
    });
}

const char *group_from_gid(gid_t gid)
{
    return cached_name(group_cache, gid, [](unsigned id) -> const char * {
        struct group *gr = getgrgid(id);
        return gr != nullptr ? gr->gr_name : nullptr;
    });
}

void name_cache_flush(void)
{
    memset(user_cache, 0, sizeof(user_cache));
    memset(group_cache, 0, sizeof(group_cache));
}

char *long_listing_line_at(const char *name, const struct stat *st, time_t now)
{
    char mode[12], nlink[8], date[13], buf[LONG_LISTING_MAX + 1];

    strmode(st->st_mode, mode);
    snprintf(nlink, sizeof(nlink), "%" PRIuMAX, (uintmax_t)st->st_nlink);

    char user[NAME_MAX_TEXT + 1], group[NAME_MAX_TEXT + 1];
    snprintf(user, sizeof(user), "%s", user_from_uid(st->st_uid));
    snprintf(group, sizeof(group), "%s", group_from_gid(st->st_gid));
    int ulen = (int)strlen(user), glen = (int)strlen(group);
    if (ulen < 8)
        ulen = 8;
    if (glen < 8)
        glen = 8;

    date[0] = '\0';
    time_t mtime = st->st_mtime;
    struct tm tm;
    if (localtime_r(&mtime, &tm) != nullptr) {
        const char *fmt = (now - LONG_LISTING_RECENT_SECS < mtime && mtime <= now) ? "%b %e %H:%M" : "%b %e  %Y";
        if (strftime(date, sizeof(date), fmt, &tm) == 0)
            date[0] = '\0';
    }

    snprintf(buf, sizeof(buf), "%s %3s %-*s %-*s %8llu %s %s", mode, nlink, ulen, user, glen, group,
             (unsigned long long)st->st_size, date, name);
    return xstrdup(buf);
}

char *long_listing_line(const char *name, const struct stat *st)
{
    return long_listing_line_at(name, st, time(nullptr));
}
