#include "boot/common/arp_entry.h"

#include "boot/common/boot_log.h"
#include "platform/arp_entry/neighbour.h"
#include "platform/owners/owners.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <syslog.h>

namespace {

constexpr int discard_chunk = 512;        // bytes read at a time when emptying the socket
constexpr int link_address_max = 46;      // hardware address bytes an entry can hold

// The neighbour socket, opened on first use and kept for the process, and
// the number of its last request.
struct neighbour_channel {
    unique_fd fd;
    uint32_t seq = 0;
};
neighbour_channel channel;

enum class exchange { done, no_answer, refused };

// What one neighbour-layer result means for the entry being set, with the
// warning it calls for logged.  A refusal with ESRCH, or with EEXIST for a
// new entry, is taken as done.
exchange checked(int rc, bool adding)
{
    if (rc == NBR_REFUSED) {
        if (errno == ESRCH || (errno == EEXIST && adding))
            return exchange::done;
        log_msg(LOG_WARNING, "writing to routing socket: %s", errno_text());
        return exchange::refused;
    }
    if (rc == NBR_NO_ANSWER) {
        log_msg(LOG_WARNING, "arp: read from routing socket: %s\n", errno_text());
        return exchange::no_answer;
    }
    return exchange::done;
}

} // namespace

int set_arp_entry(struct in_addr ip_address, const uint8_t *hw_address, int length, bool trusted)
{
    if (!channel.fd) {
        channel.fd.reset(nbr_open());
        if (!channel.fd) {
            log_msg(LOG_ERR, "socket %s", errno_text());
            exit(1);
        }
    } else {
        nbr_discard_pending(channel.fd.get(), discard_chunk);
    }
    if (length < 0)
        length = 0;
    if (length > link_address_max)
        length = link_address_max;

    errno = 0;
    struct nbr_route r{};
    if (checked(nbr_get(channel.fd.get(), ++channel.seq, ip_address, &r), false) == exchange::refused) {
        log_msg(LOG_WARNING, "rtmget: %s", errno_text());
        return 1;
    }
    bool exact = r.entry.exists || (r.dst_len == 32 && r.dst.s_addr == ip_address.s_addr);
    if (r.gateway || (exact && (!r.lan || r.ifindex == 0))) {
        log_msg(LOG_WARNING, "set: can only proxy for %s\n", inet_ntoa(ip_address));
        return 1;
    }
    if (!r.lan || r.ifindex == 0) {
        log_msg(LOG_WARNING, "cannot intuit interface index and type for %s\n", inet_ntoa(r.dst));
        return 1;
    }

    nbr_choice choice = nbr_choose(r.entry, hw_address, length, trusted);
    switch (choice) {
    case nbr_choice::already_set:
        return 0;
    case nbr_choice::keep_fixed:
        log_msg(LOG_WARNING, "keeping permanent entry for %s", inet_ntoa(ip_address));
        return 1;
    case nbr_choice::keep_dynamic:
        log_msg(LOG_WARNING, "keeping entry for %s: reply not trusted", inet_ntoa(ip_address));
        return 1;
    case nbr_choice::create:
    case nbr_choice::replace:
        break;
    }
    errno = 0;
    bool adding = choice == nbr_choice::create;
    int rc = nbr_put(channel.fd.get(), ++channel.seq, r.ifindex, ip_address, hw_address, length, !adding);
    return checked(rc, adding) == exchange::refused ? -1 : 0;
}
