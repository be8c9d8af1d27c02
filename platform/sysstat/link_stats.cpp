#include "platform/sysstat/link_stats.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>
#include <vector>
#include <cstring>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Room for one batch of link messages from the kernel.
constexpr size_t receive_room = 32768;

struct netlink_socket {
    int fd;
    netlink_socket() : fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~netlink_socket()
    {
        if (fd >= 0)
            close(fd);
    }
    netlink_socket(const netlink_socket &) = delete;
    netlink_socket &operator=(const netlink_socket &) = delete;
};

int send_getlink(int fd)
{
    struct {
        struct nlmsghdr nh;
        struct ifinfomsg ifi;
    } req;
    memset(&req, 0, sizeof req);
    req.nh.nlmsg_len = sizeof req;
    req.nh.nlmsg_type = RTM_GETLINK;
    req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.nh.nlmsg_seq = 1;
    req.ifi.ifi_family = AF_UNSPEC;
    struct sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, &req, sizeof req, 0, reinterpret_cast<struct sockaddr *>(&kernel),
               sizeof kernel) < 0)
        return -1;
    return 0;
}

// The counters of either statistics attribute (64- or 32-bit).
template <typename Stats> void copy_counters(const void *data, struct ifmibdata *out)
{
    Stats s;
    memcpy(&s, data, sizeof s);
    out->ifi_ipackets = s.rx_packets;
    out->ifi_ierrors = s.rx_errors;
    out->ifi_opackets = s.tx_packets;
    out->ifi_oerrors = s.tx_errors;
    out->ifi_collisions = s.collisions;
}

void fill_counters(const struct ifinfomsg *ifi, size_t len, struct ifmibdata *out)
{
    memset(out, 0, sizeof *out);
    const struct rtattr *rta = IFLA_RTA(ifi);
    int room = static_cast<int>(len);
    bool have64 = false;
    for (; RTA_OK(rta, room); rta = RTA_NEXT(rta, room)) {
        size_t payload = RTA_PAYLOAD(rta);
        if (rta->rta_type == IFLA_IFNAME) {
            size_t n = payload < sizeof out->ifmd_name ? payload : sizeof out->ifmd_name - 1;
            memcpy(out->ifmd_name, RTA_DATA(rta), n);
            out->ifmd_name[sizeof out->ifmd_name - 1] = '\0';
        } else if (rta->rta_type == IFLA_STATS64 && payload >= sizeof(struct rtnl_link_stats64)) {
            copy_counters<struct rtnl_link_stats64>(RTA_DATA(rta), out);
            have64 = true;
        } else if (rta->rta_type == IFLA_STATS && !have64 &&
                   payload >= sizeof(struct rtnl_link_stats)) {
            copy_counters<struct rtnl_link_stats>(RTA_DATA(rta), out);
        }
    }
}

// Walks the kernel's answer to a dump; for each link message calls
// on_link. Returns 0 at the end of the answer, -1 with errno on an error.
template <typename F> int receive_links(int fd, F on_link)
{
    alignas(struct nlmsghdr) static char buf[receive_room];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0) {
            errno = EIO;
            return -1;
        }
        size_t room = static_cast<size_t>(n);
        for (size_t at = 0; at < room && room - at >= sizeof(struct nlmsghdr);) {
            auto *nh = reinterpret_cast<struct nlmsghdr *>(buf + at);
            if (nh->nlmsg_len < sizeof(struct nlmsghdr) || nh->nlmsg_len > room - at)
                break;
            at += NLMSG_ALIGN(nh->nlmsg_len);
            if (nh->nlmsg_type == NLMSG_DONE)
                return 0;
            if (nh->nlmsg_type == NLMSG_ERROR) {
                if (nh->nlmsg_len < NLMSG_LENGTH(sizeof(struct nlmsgerr))) {
                    errno = EIO;
                    return -1;
                }
                auto *err = static_cast<struct nlmsgerr *>(NLMSG_DATA(nh));
                if (err->error == 0)
                    return 0;
                errno = -err->error;
                return -1;
            }
            if (nh->nlmsg_type != RTM_NEWLINK ||
                nh->nlmsg_len < NLMSG_LENGTH(sizeof(struct ifinfomsg)))
                continue;
            auto *ifi = static_cast<struct ifinfomsg *>(NLMSG_DATA(nh));
            on_link(ifi, nh->nlmsg_len - NLMSG_LENGTH(sizeof(struct ifinfomsg)));
        }
    }
}

// One dump of every link's counters, sorted by index. The statistics walk
// asks for the count and then index by index; answering the indexes from
// the dump taken with the count costs one request per walk, however high
// the indexes of a long-running host have grown.
struct link_snapshot {
    std::vector<std::pair<int, struct ifmibdata>> links;
    struct timespec taken = {0, 0};
    bool valid = false;
};

link_snapshot snapshot;

// How long a dump answers index look-ups, in milliseconds.
constexpr long snapshot_life_ms = 1000;

bool snapshot_fresh()
{
    if (!snapshot.valid)
        return false;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long ms = (now.tv_sec - snapshot.taken.tv_sec) * 1000 +
              (now.tv_nsec - snapshot.taken.tv_nsec) / 1000000;
    return ms >= 0 && ms < snapshot_life_ms;
}

int take_snapshot()
{
    snapshot.valid = false;
    snapshot.links.clear();
    netlink_socket s;
    if (s.fd < 0 || send_getlink(s.fd) < 0)
        return -1;
    if (receive_links(s.fd, [&](const struct ifinfomsg *ifi, size_t len) {
            struct ifmibdata data;
            fill_counters(ifi, len, &data);
            snapshot.links.emplace_back(ifi->ifi_index, data);
        }) < 0)
        return -1;
    std::sort(snapshot.links.begin(), snapshot.links.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    clock_gettime(CLOCK_MONOTONIC, &snapshot.taken);
    snapshot.valid = true;
    return 0;
}

} // namespace

int link_highest_index()
{
    if (take_snapshot() < 0)
        return -1;
    return snapshot.links.empty() ? 0 : snapshot.links.back().first;
}

int link_read_stats(int index, struct ifmibdata *out)
{
    if (!snapshot_fresh() && take_snapshot() < 0)
        return -1;
    auto it = std::lower_bound(snapshot.links.begin(), snapshot.links.end(), index,
                               [](const auto &l, int i) { return l.first < i; });
    if (index <= 0 || it == snapshot.links.end() || it->first != index) {
        errno = ENOENT;
        return -1;
    }
    *out = it->second;
    return 0;
}
