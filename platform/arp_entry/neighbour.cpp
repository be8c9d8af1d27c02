#include "platform/arp_entry/neighbour.h"

#include <cerrno>
#include <cstring>
#include <linux/if_arp.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t request_size = 256;
constexpr size_t answer_size = 8192;

struct request {
    alignas(NLMSG_ALIGNTO) unsigned char buf[request_size];
    struct nlmsghdr *hdr() { return reinterpret_cast<struct nlmsghdr *>(buf); }
};

void begin(request &r, uint16_t type, uint16_t flags, uint32_t seq, const void *body, size_t len)
{
    std::memset(r.buf, 0, sizeof r.buf);
    struct nlmsghdr *h = r.hdr();
    h->nlmsg_len = NLMSG_LENGTH(len);
    h->nlmsg_type = type;
    h->nlmsg_flags = NLM_F_REQUEST | flags;
    h->nlmsg_seq = seq;
    std::memcpy(NLMSG_DATA(h), body, len);
}

void add_attr(request &r, uint16_t type, const void *data, size_t len)
{
    struct nlmsghdr *h = r.hdr();
    size_t at = NLMSG_ALIGN(h->nlmsg_len);
    size_t need = RTA_LENGTH(len);
    if (at + RTA_ALIGN(need) > sizeof r.buf)
        return;   // callers' attributes are small; this never happens
    auto *rta = reinterpret_cast<struct rtattr *>(r.buf + at);
    rta->rta_type = type;
    rta->rta_len = static_cast<unsigned short>(need);
    std::memcpy(RTA_DATA(rta), data, len);
    h->nlmsg_len = static_cast<uint32_t>(at + RTA_ALIGN(need));
}

// The answer that belongs to a request: its message, or the error code of
// the kernel's acknowledgement.
struct answer {
    alignas(NLMSG_ALIGNTO) unsigned char buf[answer_size];
    const struct nlmsghdr *msg = nullptr;   // a data message, or null
    int error = 0;                          // negative errno from an ack, or 0
};

uint32_t own_port(int fd)
{
    struct sockaddr_nl sa;
    socklen_t len = sizeof sa;
    std::memset(&sa, 0, sizeof sa);
    if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&sa), &len) < 0)
        return 0;
    return sa.nl_pid;
}

// Send the request and read, without waiting, until the message that
// answers it (same sequence number, addressed to this socket) turns up.
// Queries are answered by their data message (or an error); changes ask
// for an acknowledgement.
int exchange(int fd, request &r, answer &a, bool want_ack)
{
    struct sockaddr_nl kernel;
    std::memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;
    struct nlmsghdr *h = r.hdr();
    if (want_ack)
        h->nlmsg_flags |= NLM_F_ACK;
    if (sendto(fd, r.buf, h->nlmsg_len, MSG_DONTWAIT,
               reinterpret_cast<struct sockaddr *>(&kernel), sizeof kernel) < 0)
        return NBR_REFUSED;
    uint32_t port = own_port(fd);
    for (;;) {
        ssize_t n = recv(fd, a.buf, sizeof a.buf, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return NBR_NO_ANSWER;
        }
        size_t left = static_cast<size_t>(n);
        for (auto *m = reinterpret_cast<const struct nlmsghdr *>(a.buf); NLMSG_OK(m, left);
             m = NLMSG_NEXT(m, left)) {
            if (m->nlmsg_seq != h->nlmsg_seq || (port != 0 && m->nlmsg_pid != port))
                continue;
            if (m->nlmsg_type == NLMSG_ERROR) {
                if (m->nlmsg_len < NLMSG_LENGTH(sizeof(struct nlmsgerr)))
                    continue;
                auto *e = static_cast<const struct nlmsgerr *>(NLMSG_DATA(m));
                a.error = e->error;
                if (e->error != 0) {
                    errno = -e->error;
                    return NBR_REFUSED;
                }
                return NBR_OK;
            }
            if (m->nlmsg_type == NLMSG_DONE || m->nlmsg_type == NLMSG_NOOP)
                continue;
            a.msg = m;
            return NBR_OK;
        }
    }
}

// Walk the attributes of message `m` whose fixed part is `fixed` bytes.
template <typename F>
void each_attr(const struct nlmsghdr *m, size_t fixed, F f)
{
    if (m->nlmsg_len < NLMSG_LENGTH(fixed))
        return;
    auto *rta = reinterpret_cast<const struct rtattr *>(
        static_cast<const unsigned char *>(NLMSG_DATA(m)) + NLMSG_ALIGN(fixed));
    int left = static_cast<int>(m->nlmsg_len - NLMSG_LENGTH(NLMSG_ALIGN(fixed)));
    for (; RTA_OK(rta, left); rta = RTA_NEXT(rta, left))
        f(rta->rta_type, RTA_DATA(rta), RTA_PAYLOAD(rta));
}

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

// Current entry for ip on ifindex: 1 (with its state and address) if one
// exists, 0 if none, or a negative NBR_ code.
int get_entry(int fd, uint32_t seq, int ifindex, struct in_addr ip,
              uint16_t *state, uint8_t *hw, int *hw_len)
{
    struct ndmsg nd;
    std::memset(&nd, 0, sizeof nd);
    nd.ndm_family = AF_INET;
    nd.ndm_ifindex = ifindex;
    request r;
    begin(r, RTM_GETNEIGH, 0, seq, &nd, sizeof nd);
    add_attr(r, NDA_DST, &ip, sizeof ip);
    answer a;
    int rc = exchange(fd, r, a, false);
    if (rc == NBR_REFUSED && errno == ENOENT)
        return 0;
    if (rc != NBR_OK)
        return rc;
    if (a.msg == nullptr || a.msg->nlmsg_type != RTM_NEWNEIGH
        || a.msg->nlmsg_len < NLMSG_LENGTH(sizeof(struct ndmsg)))
        return 0;
    auto *got = static_cast<const struct ndmsg *>(NLMSG_DATA(a.msg));
    if (state != nullptr)
        *state = got->ndm_state;
    if (hw_len != nullptr)
        *hw_len = 0;
    each_attr(a.msg, sizeof(struct ndmsg), [&](unsigned type, const void *data, size_t len) {
        if (type == NDA_LLADDR && hw != nullptr && hw_len != nullptr && len <= 32) {
            std::memcpy(hw, data, len);
            *hw_len = static_cast<int>(len);
        }
    });
    return 1;
}

} // namespace

int nbr_open(void)
{
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    struct sockaddr_nl sa;
    std::memset(&sa, 0, sizeof sa);
    sa.nl_family = AF_NETLINK;
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) < 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    int one = 1;
    // Extended acks are not needed; strict checking makes single-entry
    // neighbour queries reliable.
    setsockopt(fd, SOL_NETLINK, NETLINK_GET_STRICT_CHK, &one, sizeof one);
    return fd;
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
    std::memset(out, 0, sizeof *out);
    struct rtmsg rt;
    std::memset(&rt, 0, sizeof rt);
    rt.rtm_family = AF_INET;
    rt.rtm_dst_len = 32;
    rt.rtm_flags = RTM_F_FIB_MATCH;
    request r;
    begin(r, RTM_GETROUTE, 0, seq, &rt, sizeof rt);
    add_attr(r, RTA_DST, &ip, sizeof ip);
    answer a;
    int rc = exchange(fd, r, a, false);
    if (rc != NBR_OK)
        return rc;
    if (a.msg == nullptr || a.msg->nlmsg_type != RTM_NEWROUTE
        || a.msg->nlmsg_len < NLMSG_LENGTH(sizeof(struct rtmsg))) {
        errno = ENOENT;
        return NBR_NO_ANSWER;
    }
    auto *got = static_cast<const struct rtmsg *>(NLMSG_DATA(a.msg));
    out->dst_len = got->rtm_dst_len;
    bool unicast = got->rtm_type == RTN_UNICAST;
    each_attr(a.msg, sizeof(struct rtmsg), [&](unsigned type, const void *data, size_t len) {
        if (type == RTA_DST && len == sizeof(struct in_addr))
            std::memcpy(&out->dst, data, len);
        else if (type == RTA_GATEWAY || type == RTA_VIA || type == RTA_MULTIPATH)
            out->gateway = 1;
        else if (type == RTA_OIF && len == sizeof(int))
            std::memcpy(&out->ifindex, data, len);
    });
    if (out->ifindex == 0)
        return NBR_OK;

    struct ifinfomsg ifi;
    std::memset(&ifi, 0, sizeof ifi);
    ifi.ifi_family = AF_UNSPEC;
    ifi.ifi_index = out->ifindex;
    begin(r, RTM_GETLINK, 0, seq, &ifi, sizeof ifi);
    answer l;
    rc = exchange(fd, r, l, false);
    if (rc != NBR_OK)
        return rc;
    if (l.msg != nullptr && l.msg->nlmsg_type == RTM_NEWLINK
        && l.msg->nlmsg_len >= NLMSG_LENGTH(sizeof(struct ifinfomsg))) {
        auto *link = static_cast<const struct ifinfomsg *>(NLMSG_DATA(l.msg));
        out->if_type = link->ifi_type;
        out->lan = unicast && lan_type(link->ifi_type) && !(link->ifi_flags & IFF_NOARP);
    }
    rc = get_entry(fd, seq, out->ifindex, ip, nullptr, nullptr, nullptr);
    if (rc < 0)
        return rc;
    out->has_entry = rc;
    return NBR_OK;
}

int nbr_put(int fd, uint32_t seq, int ifindex, struct in_addr ip,
            const uint8_t *hw, int len, int replace)
{
    if (len < 0 || len > 32) {
        errno = EINVAL;
        return NBR_REFUSED;
    }
    struct ndmsg nd;
    std::memset(&nd, 0, sizeof nd);
    nd.ndm_family = AF_INET;
    nd.ndm_ifindex = ifindex;
    nd.ndm_state = NUD_PERMANENT;
    request r;
    begin(r, RTM_NEWNEIGH, replace ? (NLM_F_CREATE | NLM_F_REPLACE) : (NLM_F_CREATE | NLM_F_EXCL),
          seq, &nd, sizeof nd);
    add_attr(r, NDA_DST, &ip, sizeof ip);
    add_attr(r, NDA_LLADDR, hw, static_cast<size_t>(len));
    answer a;
    return exchange(fd, r, a, true);
}

int nbr_remove_if_ours(int fd, uint32_t seq, int ifindex, struct in_addr ip,
                       const uint8_t *hw, int len)
{
    uint16_t state = 0;
    uint8_t cur[32];
    int cur_len = 0;
    int rc = get_entry(fd, seq, ifindex, ip, &state, cur, &cur_len);
    if (rc <= 0)
        return rc;
    if (!(state & NUD_PERMANENT) || cur_len != len || std::memcmp(cur, hw, static_cast<size_t>(len)) != 0)
        return NBR_OK;   // someone else's entry now
    struct ndmsg nd;
    std::memset(&nd, 0, sizeof nd);
    nd.ndm_family = AF_INET;
    nd.ndm_ifindex = ifindex;
    request r;
    begin(r, RTM_DELNEIGH, 0, seq, &nd, sizeof nd);
    add_attr(r, NDA_DST, &ip, sizeof ip);
    answer a;
    rc = exchange(fd, r, a, true);
    if (rc == NBR_REFUSED && errno == ENOENT)
        return NBR_OK;
    return rc;
}
