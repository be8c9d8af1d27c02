#include "platform/arp_entry/neighbour.h"

#include "platform/netlink/netlink.h"

#include <cerrno>
#include <cstring>
#include <linux/if_arp.h>
#include <linux/neighbour.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

// The exchange's results are handed on as they are.
static_assert(int{NBR_OK} == int{NL_OK} && int{NBR_REFUSED} == int{NL_REFUSED} &&
              int{NBR_NO_ANSWER} == int{NL_NO_ANSWER});

bool lan_type(unsigned type)
{
    switch (type) {
    case ARPHRD_ETHER:
    case ARPHRD_IEEE802:
    case ARPHRD_FDDI:
    case ARPHRD_IEEE802_TR:
        return true;
    default:
        return false;
    }
}

// The fixed part and destination of a request about the entry for ip on
// ifindex.
void entry_request(nl_request &r, int ifindex, struct in_addr ip, uint16_t state)
{
    auto *nd = r.fixed<struct ndmsg>();
    nd->ndm_family = AF_INET;
    nd->ndm_ifindex = ifindex;
    nd->ndm_state = state;
    r.attr(NDA_DST, &ip, sizeof ip);
}

// The entry for ip on ifindex as the kernel holds it (out->exists false
// when there is none).  An NBR_ code.
int get_entry(int fd, uint32_t seq, int ifindex, struct in_addr ip, nbr_entry *out)
{
    *out = nbr_entry{};
    nl_request r(RTM_GETNEIGH, 0, seq);
    entry_request(r, ifindex, ip, 0);
    int rc = nl_exchange(fd, r, [&](const nl_message &m) {
        const auto *nd = m.fixed<struct ndmsg>();
        if (m.type() != RTM_NEWNEIGH || nd == nullptr)
            return MNL_CB_STOP;
        out->exists = true;
        out->state = nd->ndm_state;
        out->flags = nd->ndm_flags;
        m.each_attr<struct ndmsg>([&](uint16_t type, const void *data, size_t len) {
            if (type == NDA_LLADDR && len <= sizeof out->hw) {
                std::memcpy(out->hw, data, len);
                out->hw_len = static_cast<int>(len);
            } else if (type == NDA_FLAGS_EXT && len == sizeof out->ext_flags) {
                std::memcpy(&out->ext_flags, data, len);
            }
        });
        return MNL_CB_STOP;
    });
    if (rc == NBR_REFUSED && errno == ENOENT)
        return NBR_OK;
    return rc;
}

// The route that reaches ip, and whether it is a unicast route.  An NBR_
// code; NBR_NO_ANSWER (ENOENT) when the kernel answered with something else.
int get_route(int fd, uint32_t seq, struct in_addr ip, struct nbr_route *out, bool *unicast)
{
    nl_request r(RTM_GETROUTE, 0, seq);
    auto *rt = r.fixed<struct rtmsg>();
    rt->rtm_family = AF_INET;
    rt->rtm_dst_len = 32;
    rt->rtm_flags = RTM_F_FIB_MATCH;
    r.attr(RTA_DST, &ip, sizeof ip);
    bool found = false;
    int rc = nl_exchange(fd, r, [&](const nl_message &m) {
        const auto *got = m.fixed<struct rtmsg>();
        if (m.type() != RTM_NEWROUTE || got == nullptr)
            return MNL_CB_STOP;
        found = true;
        out->dst_len = got->rtm_dst_len;
        *unicast = got->rtm_type == RTN_UNICAST;
        m.each_attr<struct rtmsg>([&](uint16_t type, const void *data, size_t len) {
            if (type == RTA_DST && len == sizeof(struct in_addr))
                std::memcpy(&out->dst, data, len);
            else if (type == RTA_GATEWAY || type == RTA_VIA || type == RTA_MULTIPATH)
                out->gateway = 1;
            else if (type == RTA_OIF && len == sizeof(int))
                std::memcpy(&out->ifindex, data, len);
        });
        return MNL_CB_STOP;
    });
    if (rc == NBR_OK && !found) {
        errno = ENOENT;
        return NBR_NO_ANSWER;
    }
    return rc;
}

// The link type of the route's interface, and whether it is a LAN that
// uses ARP.
int get_link(int fd, uint32_t seq, bool unicast, struct nbr_route *out)
{
    nl_request r(RTM_GETLINK, 0, seq);
    auto *ifi = r.fixed<struct ifinfomsg>();
    ifi->ifi_family = AF_UNSPEC;
    ifi->ifi_index = out->ifindex;
    return nl_exchange(fd, r, [&](const nl_message &m) {
        const auto *link = m.fixed<struct ifinfomsg>();
        if (m.type() == RTM_NEWLINK && link != nullptr) {
            out->if_type = link->ifi_type;
            out->lan = unicast && lan_type(link->ifi_type) && !(link->ifi_flags & IFF_NOARP);
        }
        return MNL_CB_STOP;
    });
}

} // namespace

int nbr_open(void)
{
    return nl_open(SOCK_NONBLOCK | SOCK_CLOEXEC).release();
}

int nbr_pending(int fd)
{
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) < 0)
        return 0;
    return n;
}

void nbr_discard_pending(int fd, int chunk)
{
    unsigned char buf[512];
    size_t size = chunk > 0 && static_cast<size_t>(chunk) < sizeof buf ? static_cast<size_t>(chunk) : sizeof buf;
    while (nbr_pending(fd) > 0) {
        if (recv(fd, buf, size, MSG_DONTWAIT) <= 0)
            break;
    }
}

int nbr_get(int fd, uint32_t seq, struct in_addr ip, struct nbr_route *out)
{
    *out = nbr_route{};
    bool unicast = false;
    int rc = get_route(fd, seq, ip, out, &unicast);
    if (rc != NBR_OK)
        return rc;
    if (out->ifindex == 0)
        return NBR_OK;
    rc = get_link(fd, seq, unicast, out);
    if (rc != NBR_OK)
        return rc;
    return get_entry(fd, seq, out->ifindex, ip, &out->entry);
}

int nbr_put(int fd, uint32_t seq, int ifindex, struct in_addr ip,
            const uint8_t *hw, int len, int replace)
{
    if (len < 0 || len > nbr_hw_max) {
        errno = EINVAL;
        return NBR_REFUSED;
    }
    uint16_t how = replace ? NLM_F_REPLACE : NLM_F_EXCL;
    nl_request r(RTM_NEWNEIGH, NLM_F_CREATE | how | NLM_F_ACK, seq);
    entry_request(r, ifindex, ip, NUD_STALE);
    r.attr(NDA_LLADDR, hw, static_cast<size_t>(len));
    return nl_exchange(fd, r, [](const nl_message &) { return MNL_CB_OK; });
}
