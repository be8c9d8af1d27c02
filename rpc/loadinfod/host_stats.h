// The statistics record of the host and the pure steps that fill it and
// shape it into each protocol version's reply.
#pragma once

#include "rpc_proto/rstat.h"
#include "platform/devstat/devstat.h"
#include "platform/sysstat/sysstat.h"

#include <cstdint>
#include <sys/time.h>

// One record serves every version: statstime holds all the fields.
using host_stats = statstime;

// The largest transfer count a disk slot reports.
constexpr int64_t dk_xfer_limit = 2147483647;

// v_intr less the clock's own interrupts since boot, in 32-bit arithmetic.
uint32_t intr_without_clock(uint32_t v_intr, int hz, const struct timeval &now,
                            const struct timeval &boot);

// A load average scaled by 256, truncated toward zero.
int avenrun_scaled(double load);

// True for a direct-access device that is not a pass-through.
bool is_disk(const struct devstat &d);

// Transfer counts of the first four disks; slots without a disk are 0.
void fill_dk_xfer(const struct devstat *devs, int n, int dk_xfer[DK_NDRIVE]);
bool have_disk(const struct devstat *devs, int n);

// Adds one interface's counters, each as its low 32 bits, wrapping.
void add_interface(host_stats *s, const struct ifmibdata &ifd);

// The reply shapes of versions 1 and 2, from the one record.
struct stats stats_version1(const host_stats &s);
struct statsswtch stats_version2(const host_stats &s);
