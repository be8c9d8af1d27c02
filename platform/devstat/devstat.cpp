#include "platform/devstat/devstat.h"

#include "platform/text_file/text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

char devstat_errbuf[256];

namespace {

// Devices beyond this many are not reported.
constexpr int max_devices = 1024;
constexpr size_t diskstats_room = 1 << 20;

void set_error(const char *what)
{
    snprintf(devstat_errbuf, sizeof devstat_errbuf, "%s: %s", what, strerror(errno));
}

int read_diskstats(std::string *out)
{
    if (read_text_file("/proc/diskstats", diskstats_room, out) < 0) {
        set_error("/proc/diskstats");
        return -1;
    }
    return 0;
}

// Whole disks have a /sys/block entry; partitions do not.
bool sysfs_accept(const char *name, uint32_t *type, void *)
{
    char path[512];
    struct stat st;
    snprintf(path, sizeof path, "/sys/block/%s", name);
    if (stat(path, &st) < 0)
        return false;
    snprintf(path, sizeof path, "/sys/block/%s/device", name);
    *type = devstat_classify(name, stat(path, &st) == 0);
    return true;
}

bool starts_with(const char *s, const char *prefix)
{
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

} // namespace

uint32_t devstat_classify(const char *name, bool has_hardware)
{
    // Optical drives and tapes are not direct-access disks.
    if (starts_with(name, "sr"))
        return DEVSTAT_TYPE_CDROM;
    if (starts_with(name, "st") || starts_with(name, "nst"))
        return DEVSTAT_TYPE_SEQUENTIAL;
    if (has_hardware)
        return DEVSTAT_TYPE_DIRECT;
    // Software RAID and mapped volumes are disks built from disks.
    if (starts_with(name, "md") || starts_with(name, "dm-"))
        return DEVSTAT_TYPE_DIRECT;
    // Memory, file-backed and compressed-memory devices are pass-throughs
    // to something else, not disks of this host.
    return DEVSTAT_TYPE_DIRECT | DEVSTAT_TYPE_PASS;
}

int devstat_parse(const char *text, struct devstat *out, int max,
                  bool (*accept)(const char *name, uint32_t *type, void *ctx), void *ctx)
{
    int n = 0;
    const char *line = text;
    while (*line && n < max) {
        const char *end = strchr(line, '\n');
        size_t len = end ? static_cast<size_t>(end - line) : strlen(line);
        char copy[512];
        if (len < sizeof copy) {
            memcpy(copy, line, len);
            copy[len] = '\0';
            unsigned major, minor;
            char name[32];
            unsigned long long f[17] = {};
            // major minor name, then reads completed (f[0]), ..., writes
            // completed (f[4]), ..., discards completed (f[11]), ...,
            // flushes completed (f[15]).
            int got = sscanf(copy,
                             "%u %u %31s %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu"
                             " %llu %llu %llu %llu %llu %llu",
                             &major, &minor, name, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
                             &f[6], &f[7], &f[8], &f[9], &f[10], &f[11], &f[12], &f[13],
                             &f[14], &f[15], &f[16]);
            uint32_t type = DEVSTAT_TYPE_DIRECT;
            if (got >= 14 && accept(name, &type, ctx)) {
                struct devstat &d = out[n++];
                memset(&d, 0, sizeof d);
                snprintf(d.device_name, sizeof d.device_name, "%s", name);
                d.operations[DEVSTAT_READ] = f[0];
                d.operations[DEVSTAT_WRITE] = f[4];
                d.operations[DEVSTAT_FREE] = got >= 15 ? f[11] : 0;
                d.operations[DEVSTAT_NO_DATA] = got >= 19 ? f[15] : 0;
                d.device_type = type;
            }
        }
        if (!end)
            break;
        line = end + 1;
    }
    return n;
}

int devstat_getnumdevs(void *)
{
    std::string text;
    if (read_diskstats(&text) < 0)
        return -1;
    static struct devstat scratch[max_devices];
    return devstat_parse(text.c_str(), scratch, max_devices, sysfs_accept, nullptr);
}

int devstat_checkversion(void *)
{
    // The layer and its callers are built together: the versions agree.
    return 0;
}

int devstat_getdevs(void *, struct statinfo *stats)
{
    std::string text;
    if (read_diskstats(&text) < 0)
        return -1;
    auto *devs = static_cast<struct devstat *>(calloc(max_devices, sizeof(struct devstat)));
    if (!devs) {
        snprintf(devstat_errbuf, sizeof devstat_errbuf, "out of memory");
        return -1;
    }
    stats->dinfo->devices = devs;
    stats->dinfo->numdevs = devstat_parse(text.c_str(), devs, max_devices, sysfs_accept, nullptr);
    return 0;
}

void devstat_freedevs(struct devinfo *dinfo)
{
    free(dinfo->devices);
    dinfo->devices = nullptr;
    dinfo->numdevs = 0;
}
