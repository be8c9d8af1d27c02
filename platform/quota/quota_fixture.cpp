// User quotas read from a fixture file, for test builds on kernels without
// disk quotas. One record per line, '#' starts a comment:
//
//   fs <mount point> on|off|<errno name>
//   user <mount point> <uid> <bhard> <bsoft> <curblocks> <ihard> <isoft> <curinodes> <btime>
//   <itime>
//
// "off" reads as quotas not enabled; an errno name (EACCES, EIO, ENOENT) as
// that failure. Block counts are in 512-byte units. A path lies on a
// handle's file system when it is the mount point or below it.
#include "platform/quota/quota.h"

#include "platform/owners/owners.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#ifndef QUOTA_FIXTURE_PATH
#define QUOTA_FIXTURE_PATH "/etc/quota.fixture"
#endif

const char *quota_fixture_path = QUOTA_FIXTURE_PATH;

struct quotafile {
    std::string mount_point;
};

namespace
{

struct errno_name {
    const char *name;
    int value;
};

const errno_name errno_names[] = {
    {"EACCES", EACCES}, {"EIO", EIO}, {"ENOENT", ENOENT}, {"EPERM", EPERM}};

// Calls fn(fields, count) for each line of the fixture; stops when fn
// returns true. False if the fixture cannot be read.
template <typename F> bool each_line(F fn)
{
    file_owner f(fopen(quota_fixture_path, "re"));
    if (!f)
        return false;
    char line[1024];
    while (fgets(line, sizeof line, f.get())) {
        char *hash = strchr(line, '#');
        if (hash)
            *hash = '\0';
        char *fields[12];
        int n = 0;
        char *save = nullptr;
        for (char *tok = strtok_r(line, " \t\r\n", &save); tok && n < 12;
             tok = strtok_r(nullptr, " \t\r\n", &save))
            fields[n++] = tok;
        if (n > 0 && fn(fields, n))
            break;
    }
    return true;
}

bool parse_u64(const char *s, uint64_t *v)
{
    char *end;
    errno = 0;
    *v = strtoull(s, &end, 10);
    return errno == 0 && *end == '\0' && end != s;
}

bool parse_i64(const char *s, int64_t *v)
{
    char *end;
    errno = 0;
    *v = strtoll(s, &end, 10);
    return errno == 0 && *end == '\0' && end != s;
}

} // namespace

struct quotafile *quota_open(const fstab_entry *fs, int quotatype, int)
{
    if (quotatype != QUOTA_USER || !has_user_quota_option(fs->fs_mntops)) {
        errno = EOPNOTSUPP;
        return nullptr;
    }
    int result = EOPNOTSUPP;
    each_line([&](char **f, int n) {
        if (n != 3 || strcmp(f[0], "fs") != 0 || strcmp(f[1], fs->fs_file) != 0)
            return false;
        if (strcmp(f[2], "on") == 0)
            result = 0;
        for (const auto &e : errno_names)
            if (strcmp(f[2], e.name) == 0)
                result = e.value;
        return true;
    });
    if (result != 0) {
        errno = result;
        return nullptr;
    }
    return new quotafile{fs->fs_file};
}

int quota_check_path(const struct quotafile *qf, const char *path)
{
    const std::string &mp = qf->mount_point;
    std::string p = path;
    if (mp == "/")
        return p.empty() || p[0] != '/' ? 0 : 1;
    if (p == mp ||
        (p.size() > mp.size() && p.compare(0, mp.size(), mp) == 0 && p[mp.size()] == '/'))
        return 1;
    return 0;
}

int quota_read(struct quotafile *qf, struct dqblk64 *dqb, int id)
{
    bool found = false;
    std::string uid = std::to_string(id);
    each_line([&](char **f, int n) {
        if (n != 11 || strcmp(f[0], "user") != 0 || qf->mount_point != f[1] || uid != f[2])
            return false;
        found = parse_u64(f[3], &dqb->dqb_bhardlimit) && parse_u64(f[4], &dqb->dqb_bsoftlimit) &&
                parse_u64(f[5], &dqb->dqb_curblocks) && parse_u64(f[6], &dqb->dqb_ihardlimit) &&
                parse_u64(f[7], &dqb->dqb_isoftlimit) && parse_u64(f[8], &dqb->dqb_curinodes) &&
                parse_i64(f[9], &dqb->dqb_btime) && parse_i64(f[10], &dqb->dqb_itime);
        return true;
    });
    if (!found) {
        errno = ENOENT;
        return -1;
    }
    return 0;
}

void quota_close(struct quotafile *qf)
{
    delete qf;
}
