#include "rpc/loadinfod/stats_refresh.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <syslog.h>

namespace {

[[noreturn]] void fatal_sysctl(const char *name)
{
    syslog(LOG_ERR, "sysctl(%s): %m", name);
    exit(1);
}

// A 32-bit copy of one of the 64-bit virtual-memory counters.
uint32_t vm_counter(const char *name)
{
    uint64_t value = 0;
    size_t len = sizeof value;
    if (sysstat_byname(name, &value, &len) < 0)
        fatal_sysctl(name);
    return static_cast<uint32_t>(value);
}

struct device_list {
    struct devinfo info = {};
    struct statinfo stats = {&info};
    ~device_list() { devstat_freedevs(&info); }
};

void fetch_devices(device_list *list)
{
    if (devstat_getnumdevs(nullptr) == -1) {
        syslog(LOG_ERR, "loadinfod: can't get number of devices: %s", devstat_errbuf);
        exit(1);
    }
    if (devstat_checkversion(nullptr) == -1) {
        syslog(LOG_ERR, "loadinfod: %s", devstat_errbuf);
        exit(1);
    }
    if (devstat_getdevs(nullptr, &list->stats) == -1) {
        syslog(LOG_ERR, "loadinfod: can't get device list: %s", devstat_errbuf);
        exit(1);
    }
}

} // namespace

void gather_host_stats(host_stats *out)
{
    host_stats s;
    memset(&s, 0, sizeof s);

    struct clockinfo clk;
    size_t len = sizeof clk;
    if (sysstat_byname("kern.clockrate", &clk, &len) < 0)
        fatal_sysctl("kern.clockrate");
    int hz = clk.hz;

    int32_t cp_time[CPUSTATES_ALL];
    len = sizeof cp_time;
    if (sysstat_byname("kern.cp_time", cp_time, &len) < 0)
        fatal_sysctl("kern.cp_time");
    s.cp_time[0] = cp_time[CP_USER];
    s.cp_time[1] = cp_time[CP_NICE];
    s.cp_time[2] = cp_time[CP_SYS];
    s.cp_time[3] = cp_time[CP_IDLE];

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    for (int i = 0; i < 3; i++)
        s.avenrun[i] = avenrun_scaled(load[i]);

    struct timeval boot;
    len = sizeof boot;
    if (sysstat_byname("kern.boottime", &boot, &len) < 0)
        fatal_sysctl("kern.boottime");
    s.boottime.tv_sec = static_cast<u_int>(boot.tv_sec);
    s.boottime.tv_usec = static_cast<u_int>(boot.tv_usec);

    s.v_pgpgin = vm_counter("vm.stats.vm.v_vnodepgsin");
    s.v_pgpgout = vm_counter("vm.stats.vm.v_vnodepgsout");
    s.v_pswpin = vm_counter("vm.stats.vm.v_swappgsin");
    s.v_pswpout = vm_counter("vm.stats.vm.v_swappgsout");
    s.v_intr = vm_counter("vm.stats.sys.v_intr");
    s.v_swtch = vm_counter("vm.stats.sys.v_swtch");

    struct timeval now;
    gettimeofday(&now, nullptr);
    s.v_intr = intr_without_clock(s.v_intr, hz, now, boot);

    {
        device_list devices;
        fetch_devices(&devices);
        fill_dk_xfer(devices.info.devices, devices.info.numdevs, s.dk_xfer);
    }

    int ifcount = 0;
    len = sizeof ifcount;
    if (sysstat_byname("net.link.generic.system.ifcount", &ifcount, &len) < 0)
        fatal_sysctl("net.link.generic.system.ifcount");
    for (int index = 1; index <= ifcount; index++) {
        char name[64];
        snprintf(name, sizeof name, "net.link.ifdata.%d.general", index);
        struct ifmibdata ifd;
        len = sizeof ifd;
        if (sysstat_byname(name, &ifd, &len) < 0) {
            if (errno == ENOENT)
                continue; // the interface went away
            fatal_sysctl(name);
        }
        add_interface(&s, ifd);
    }

    gettimeofday(&now, nullptr);
    s.curtime.tv_sec = static_cast<u_int>(now.tv_sec);
    s.curtime.tv_usec = static_cast<u_int>(now.tv_usec);
    *out = s;
}

bool host_has_disk()
{
    device_list devices;
    fetch_devices(&devices);
    return have_disk(devices.info.devices, devices.info.numdevs);
}
