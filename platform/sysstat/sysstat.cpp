#include "platform/sysstat/sysstat.h"

#include "platform/sysstat/link_stats.h"
#include "platform/sysstat/proc_parse.h"
#include "platform/text_file/text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <sys/time.h>
#include <unistd.h>

namespace {

// /proc/stat and /proc/vmstat stay well below this on any host we serve;
// a larger file is read only up to it.
constexpr size_t proc_file_room = 1 << 20;

int copy_out(const void *value, size_t size, void *oldp, size_t *oldlenp)
{
    if (!oldp) {
        *oldlenp = size;
        return 0;
    }
    if (*oldlenp < size) {
        errno = ENOMEM;
        return -1;
    }
    memcpy(oldp, value, size);
    *oldlenp = size;
    return 0;
}

int keyed_counter(const char *path, const char *key, void *oldp, size_t *oldlenp)
{
    std::string text;
    if (read_text_file(path, proc_file_room, &text) < 0)
        return -1;
    uint64_t value;
    if (!parse_keyed_counter(text, key, &value)) {
        errno = EIO;
        return -1;
    }
    return copy_out(&value, sizeof value, oldp, oldlenp);
}

int clock_rate(void *oldp, size_t *oldlenp)
{
    struct clockinfo ci = {};
    long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0)
        return -1;
    ci.hz = static_cast<int>(ticks);
    ci.tick = 1000000 / ci.hz;
    ci.stathz = ci.hz;
    ci.profhz = ci.hz;
    return copy_out(&ci, sizeof ci, oldp, oldlenp);
}

int cpu_times(void *oldp, size_t *oldlenp)
{
    std::string text;
    if (read_text_file("/proc/stat", proc_file_room, &text) < 0)
        return -1;
    uint64_t t[CPUSTATES_ALL];
    if (!parse_cpu_times(text, t)) {
        errno = EIO;
        return -1;
    }
    int32_t ticks[CPUSTATES_ALL];
    for (int i = 0; i < CPUSTATES_ALL; i++)
        ticks[i] = static_cast<int32_t>(static_cast<uint32_t>(t[i]));
    return copy_out(ticks, sizeof ticks, oldp, oldlenp);
}

// The boot time is the time of day less the time since boot.
int boot_time(void *oldp, size_t *oldlenp)
{
    struct timespec real, since_boot;
    if (clock_gettime(CLOCK_REALTIME, &real) < 0 || clock_gettime(CLOCK_BOOTTIME, &since_boot) < 0)
        return -1;
    long long ns = (real.tv_sec - since_boot.tv_sec) * 1000000000LL + real.tv_nsec -
                   since_boot.tv_nsec;
    struct timeval tv;
    tv.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    tv.tv_usec = static_cast<suseconds_t>((ns % 1000000000LL) / 1000);
    return copy_out(&tv, sizeof tv, oldp, oldlenp);
}

int interface_count(void *oldp, size_t *oldlenp)
{
    int n = link_highest_index();
    if (n < 0)
        return -1;
    return copy_out(&n, sizeof n, oldp, oldlenp);
}

int interface_data(const char *name, void *oldp, size_t *oldlenp)
{
    // name is "net.link.ifdata.<index>.general"
    static constexpr std::string_view prefix = "net.link.ifdata.";
    static constexpr std::string_view suffix = ".general";
    std::string_view n(name);
    if (n.size() <= prefix.size() + suffix.size() || n.substr(0, prefix.size()) != prefix ||
        n.substr(n.size() - suffix.size()) != suffix) {
        errno = ENOENT;
        return -1;
    }
    std::string_view digits = n.substr(prefix.size(), n.size() - prefix.size() - suffix.size());
    if (digits.size() > 9) {
        errno = ENOENT;
        return -1;
    }
    int index = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            errno = ENOENT;
            return -1;
        }
        index = index * 10 + (c - '0');
    }
    struct ifmibdata data;
    if (link_read_stats(index, &data) < 0)
        return -1;
    return copy_out(&data, sizeof data, oldp, oldlenp);
}

struct counter_name {
    const char *name;
    const char *path;
    const char *key;
};

const counter_name counter_names[] = {
    {"vm.stats.vm.v_vnodepgsin", "/proc/vmstat", "pgpgin"},
    {"vm.stats.vm.v_vnodepgsout", "/proc/vmstat", "pgpgout"},
    {"vm.stats.vm.v_swappgsin", "/proc/vmstat", "pswpin"},
    {"vm.stats.vm.v_swappgsout", "/proc/vmstat", "pswpout"},
    {"vm.stats.sys.v_intr", "/proc/stat", "intr"},
    {"vm.stats.sys.v_swtch", "/proc/stat", "ctxt"},
};

} // namespace

int sysstat_byname(const char *name, void *oldp, size_t *oldlenp)
{
    if (!name || !oldlenp) {
        errno = EINVAL;
        return -1;
    }
    if (strcmp(name, "kern.clockrate") == 0)
        return clock_rate(oldp, oldlenp);
    if (strcmp(name, "kern.cp_time") == 0)
        return cpu_times(oldp, oldlenp);
    if (strcmp(name, "kern.boottime") == 0)
        return boot_time(oldp, oldlenp);
    if (strcmp(name, "net.link.generic.system.ifcount") == 0)
        return interface_count(oldp, oldlenp);
    if (strncmp(name, "net.link.ifdata.", 16) == 0)
        return interface_data(name, oldp, oldlenp);
    for (const auto &c : counter_names)
        if (strcmp(name, c.name) == 0)
            return keyed_counter(c.path, c.key, oldp, oldlenp);
    errno = ENOENT;
    return -1;
}
