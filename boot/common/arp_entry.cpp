#include "boot/common/arp_entry.h"

#include "boot/common/report.h"
#include "platform/arp_entry/neighbour.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <syslog.h>
#include <ctime>

namespace {

constexpr int discard_chunk = 512;        // bytes read at a time when emptying the socket
constexpr int link_address_max = 46;      // hardware address bytes of a link-level record

int route_socket = -1;    // none until first use
uint32_t route_seq = 0;

// The entry being set.
struct in_addr arp_dst;
struct link_record {
    int ifindex;
    unsigned type;
    int alen;
    uint8_t addr[link_address_max];
} arp_link;
struct timespec arp_expiry;

// What the last RTM_GET found.
struct nbr_route route_answer;

} // namespace

int route_msg(int command)
{
    errno = 0;
    uint32_t seq = ++route_seq;
    int rc;
    switch (command) {
    case RTM_ADD:
    case RTM_CHANGE:
        rc = nbr_put(route_socket, seq, arp_link.ifindex, arp_dst, arp_link.addr, arp_link.alen,
                     command == RTM_CHANGE);
        break;
    case RTM_GET:
        rc = nbr_get(route_socket, seq, arp_dst, &route_answer);
        break;
    default:
        log_msg(LOG_ERR, "set_arp: internal wrong cmd - exiting");
        exit(1);
    }
    if (rc == NBR_REFUSED) {
        if (errno == ESRCH || (errno == EEXIST && command == RTM_ADD))
            rc = NBR_OK;
        else {
            log_msg(LOG_WARNING, "writing to routing socket: %s", errno_text());
            return -1;
        }
    } else if (rc == NBR_NO_ANSWER) {
        log_msg(LOG_WARNING, "arp: read from routing socket: %s\n", errno_text());
        return 0;
    }
    if (command != RTM_GET) {
        // Removed by the expiry helper when the time is up; a later set
        // for the same address moves the time.
        nbr_expire_at(arp_link.ifindex, arp_dst, arp_link.addr, arp_link.alen, &arp_expiry);
    }
    return 0;
}

int set_arp_entry(struct in_addr ip_address, const uint8_t *hw_address, int length)
{
    if (route_socket < 0) {
        route_socket = nbr_open();
        if (route_socket < 0) {
            log_msg(LOG_ERR, "socket %s", errno_text());
            exit(1);
        }
    } else {
        nbr_discard_pending(route_socket, discard_chunk);
    }

    arp_dst = ip_address;
    std::memset(&arp_link, 0, sizeof arp_link);
    if (length < 0)
        length = 0;
    if (length > link_address_max)
        length = link_address_max;
    arp_link.alen = length;
    if (length > 0)
        std::memcpy(arp_link.addr, hw_address, static_cast<size_t>(length));
    clock_gettime(CLOCK_MONOTONIC, &arp_expiry);
    arp_expiry.tv_sec += arp_entry_lifetime;

    if (route_msg(RTM_GET) != 0) {
        log_msg(LOG_WARNING, "rtmget: %s", errno_text());
        return 1;
    }

    const nbr_route &r = route_answer;
    bool exact = r.has_entry || (r.dst_len == 32 && r.dst.s_addr == ip_address.s_addr);
    if (r.gateway || (exact && (!r.lan || r.ifindex == 0))) {
        log_msg(LOG_WARNING, "set: can only proxy for %s\n", inet_ntoa(ip_address));
        return 1;
    }
    if (!r.lan || r.ifindex == 0) {
        log_msg(LOG_WARNING, "cannot intuit interface index and type for %s\n", inet_ntoa(r.dst));
        return 1;
    }
    arp_link.ifindex = r.ifindex;
    arp_link.type = r.if_type;
    return route_msg(exact ? RTM_CHANGE : RTM_ADD);
}
