// The link and clock the daemon really uses: libnet for the interface's
// own pair and for writing frames, nanosleep, the wall clock.
#include <libnet.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "arp/guard/guard_state.h"

namespace {

int libnet_own_pair(guard_state &g, uint8_t mac[6], uint32_t *ip, std::string &err)
{
    struct libnet_ether_addr *hw = libnet_get_hwaddr(g.net.get());
    if (hw == nullptr) {
        err = libnet_geterror(g.net.get());
        return -1;
    }
    std::memcpy(mac, hw->ether_addr_octet, 6);
    uint32_t addr = libnet_get_ipaddr4(g.net.get());
    if (addr == static_cast<uint32_t>(-1) || addr == 0) {
        err = libnet_geterror(g.net.get());
        return -1;
    }
    *ip = addr;
    return 0;
}

uint32_t libnet_resolve(guard_state &g, const char *name)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s", name);
    return libnet_name2addr4(g.net.get(), text, LIBNET_RESOLVE);
}

int libnet_write_frame(guard_state &g, std::string &err)
{
    if (libnet_write(g.net.get()) == -1) {
        err = libnet_geterror(g.net.get());
        return -1;
    }
    return 0;
}

// Sleeps the whole time unless SIGINT or SIGTERM asks the process to end.
void sleep_milliseconds(guard_state &g, int ms)
{
    if (ms <= 0)
        return;
    struct timespec left = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR && g.stop_signal == 0) {
    }
}

time_t wall_clock()
{
    return std::time(nullptr);
}

}  // namespace

const guard_io real_guard_io = {libnet_own_pair, libnet_resolve, libnet_write_frame, sleep_milliseconds, wall_clock};
