#include "rmp/interface_choice.h"

#include "platform/ifconf/ifconf.h"
#include "platform/owners/owners.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace rmp {

namespace {
constexpr int IFCONF_BUFFER = 256;   // bytes asked for of the interface list

std::string with_error(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}
} // namespace

long IntfUnit(const std::string &name)
{
    size_t at = name.find_first_of("0123456789");
    if (at == std::string::npos)
        return -1;
    long unit = 0;
    for (size_t i = at; i < name.size() && name[i] >= '0' && name[i] <= '9'; i++) {
        unit = unit * 10 + (name[i] - '0');
        if (unit >= RMP_MAXUNIT)
            return RMP_MAXUNIT;   // too large to be chosen; no need to count further
    }
    return unit;
}

int PickIntf(const std::vector<IntfCandidate> &list)
{
    int best = -1;
    long bestunit = RMP_MAXUNIT;
    for (size_t i = 0; i < list.size(); i++) {
        const IntfCandidate &c = list[i];
        if ((c.flags & IFF_UP) == 0 || (c.flags & IFF_LOOPBACK) != 0)
            continue;
        long unit = IntfUnit(c.name);
        if (unit < 0 || unit >= bestunit)
            continue;
        best = static_cast<int>(i);
        bestunit = unit;
    }
    return best;
}

std::string BpfGetIntfName(std::string *reason)
{
    unique_fd s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s) {
        *reason = with_error("bpf: socket");
        return "";
    }
    alignas(struct ifreq) unsigned char buf[IFCONF_BUFFER];
    int len = ifconf_read(buf, sizeof buf);
    if (len < static_cast<int>(ifconf_record_size)) {
        *reason = with_error("bpf: ioctl(SIOCGIFCONF)");
        return "";
    }
    std::vector<IntfCandidate> list;
    size_t offset = 0;
    struct ifconf_record rec;
    while (ifconf_next(buf, static_cast<size_t>(len), &offset, &rec)) {
        struct ifreq ifr;
        std::memset(&ifr, 0, sizeof ifr);
        std::memcpy(ifr.ifr_name, rec.name, rec.name_len < IFNAMSIZ ? rec.name_len : IFNAMSIZ - 1);
        if (ioctl(s.get(), SIOCGIFFLAGS, &ifr) < 0) {
            *reason = with_error("bpf: ioctl(SIOCGIFFLAGS)");
            return "";
        }
        list.push_back({ifr.ifr_name, static_cast<unsigned short>(ifr.ifr_flags)});
    }
    int pick = PickIntf(list);
    if (pick < 0) {
        *reason = "bpf: no interfaces found";
        return "";
    }
    return list[static_cast<size_t>(pick)].name;
}

} // namespace rmp
