#include "platform/sysstat/link_stats.h"

#include "platform/netlink/netlink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <linux/if_link.h>
#include <sys/socket.h>
#include <utility>
#include <vector>

namespace {

// Times a dump is taken again when links change while it is being taken.
constexpr int dump_attempts = 3;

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

// One dump of every link, on a socket of its own: what an interrupted dump
// left queued goes with it.
int dump_links()
{
    unique_fd fd = nl_open(SOCK_CLOEXEC);
    if (!fd)
        return -1;
    nl_request r(RTM_GETLINK, NLM_F_DUMP, 1);
    r.fixed<struct ifinfomsg>()->ifi_family = AF_UNSPEC;
    int rc = nl_exchange(fd.get(), r, [](const nl_message &m) {
        struct ifmibdata data;
        int index = link_counters(m, &data);
        if (index >= 0)
            snapshot.links.emplace_back(index, data);
        return MNL_CB_OK;
    });
    return rc == NL_OK ? 0 : -1;
}

int take_snapshot()
{
    snapshot.valid = false;
    int rc = -1;
    for (int attempt = 0; attempt < dump_attempts && rc < 0; attempt++) {
        snapshot.links.clear();
        rc = dump_links();
        if (rc < 0 && errno != EINTR)
            return -1;
    }
    if (rc < 0)
        return -1;
    std::sort(snapshot.links.begin(), snapshot.links.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    clock_gettime(CLOCK_MONOTONIC, &snapshot.taken);
    snapshot.valid = true;
    return 0;
}

} // namespace

int link_counters(const nl_message &m, struct ifmibdata *out)
{
    const auto *ifi = m.fixed<struct ifinfomsg>();
    if (m.type() != RTM_NEWLINK || ifi == nullptr)
        return -1;
    memset(out, 0, sizeof *out);
    bool have64 = false;
    m.each_attr<struct ifinfomsg>([&](uint16_t type, const void *data, size_t len) {
        if (type == IFLA_IFNAME) {
            size_t n = len < sizeof out->ifmd_name ? len : sizeof out->ifmd_name - 1;
            memcpy(out->ifmd_name, data, n);
            out->ifmd_name[sizeof out->ifmd_name - 1] = '\0';
        } else if (type == IFLA_STATS64 && len >= sizeof(struct rtnl_link_stats64)) {
            copy_counters<struct rtnl_link_stats64>(data, out);
            have64 = true;
        } else if (type == IFLA_STATS && !have64 && len >= sizeof(struct rtnl_link_stats)) {
            copy_counters<struct rtnl_link_stats>(data, out);
        }
    });
    return ifi->ifi_index;
}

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
