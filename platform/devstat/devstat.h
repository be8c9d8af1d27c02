// Device statistics in the shape of the BSD device-statistics library,
// gathered from /proc/diskstats (operation counts) and /sys/block (which
// block devices are disks).
#pragma once

#include <cstdint>

// Interface version; devstat_checkversion compares against it.
constexpr int DEVSTAT_VERSION = 6;

enum devstat_trans_flags {
    DEVSTAT_NO_DATA = 0,
    DEVSTAT_READ = 1,
    DEVSTAT_WRITE = 2,
    DEVSTAT_FREE = 3,
    DEVSTAT_N_TRANS_FLAGS = 4
};

// Device type: the low bits give the kind, DEVSTAT_TYPE_PASS marks a
// pass-through device.
enum devstat_type_flags : uint32_t {
    DEVSTAT_TYPE_DIRECT = 0x000,
    DEVSTAT_TYPE_SEQUENTIAL = 0x001,
    DEVSTAT_TYPE_CDROM = 0x005,
    DEVSTAT_TYPE_STORARRAY = 0x00c,
    DEVSTAT_TYPE_MASK = 0x00f,
    DEVSTAT_TYPE_PASS = 0x100,
};

struct devstat {
    char device_name[32];
    uint64_t operations[DEVSTAT_N_TRANS_FLAGS];
    uint32_t device_type;
};

struct devinfo {
    struct devstat *devices;
    int numdevs;
};

struct statinfo {
    struct devinfo *dinfo;
};

// Each returns -1 on failure with the reason in devstat_errbuf.
int devstat_getnumdevs(void *kd);
int devstat_checkversion(void *kd);
// Fills stats->dinfo with the current device list (allocated; release it
// with devstat_freedevs).
int devstat_getdevs(void *kd, struct statinfo *stats);
void devstat_freedevs(struct devinfo *dinfo);

extern char devstat_errbuf[];

// How a block device is classed, from its name and whether sysfs shows a
// hardware device behind it.
uint32_t devstat_classify(const char *name, bool has_hardware);

// Parses /proc/diskstats text into at most max devices, keeping only the
// names accept() allows (whole disks); type gives each device's class.
// Returns the number of devices filled.
int devstat_parse(const char *text, struct devstat *out, int max,
                  bool (*accept)(const char *name, uint32_t *type, void *ctx), void *ctx);
