// System statistics looked up by the BSD setting names the RPC statistics
// daemon asks for, answered from Linux /proc, sysconf and rtnetlink.
//
// Like sysctlbyname: the value is copied into oldp, *oldlenp gives its room
// on entry and the value's size on return. Returns 0, or -1 with errno:
// ENOENT for an unknown name or an interface index that does not exist,
// ENOMEM when the room is too small, or the error of the underlying read.
#pragma once

#include <cstddef>
#include <cstdint>

// "kern.clockrate": the clock-rate record, 20 bytes.
struct clockinfo {
    int hz;     // clock ticks per second
    int tick;   // microseconds per tick
    int spare;
    int stathz; // statistics clock
    int profhz; // profiling clock
};

// "kern.cp_time": CPU time counters in clock ticks, five 32-bit values.
enum { CP_USER, CP_NICE, CP_SYS, CP_INTR, CP_IDLE, CPUSTATES_ALL };

// "net.link.ifdata.<index>.general": one interface's name and counters.
struct ifmibdata {
    char ifmd_name[16];
    uint64_t ifi_ipackets;
    uint64_t ifi_ierrors;
    uint64_t ifi_opackets;
    uint64_t ifi_oerrors;
    uint64_t ifi_collisions;
};

// Other names:
//   "kern.boottime"                    struct timeval
//   "vm.stats.vm.v_vnodepgsin", "vm.stats.vm.v_vnodepgsout",
//   "vm.stats.vm.v_swappgsin", "vm.stats.vm.v_swappgsout",
//   "vm.stats.sys.v_intr", "vm.stats.sys.v_swtch"   uint64_t
//   "net.link.generic.system.ifcount"  int, the highest interface index
int sysstat_byname(const char *name, void *oldp, size_t *oldlenp);
