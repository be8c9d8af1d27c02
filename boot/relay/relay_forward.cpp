#include "boot/relay/relay_forward.h"

#include "boot/common/boot_log.h"
#include "boot/common/hwaddr.h"

#include <arpa/inet.h>
#include <cstring>
#include <syslog.h>

int relay_request(uint8_t *pkt, struct in_addr from, const struct relay_config &cfg,
                  struct relay_send *out)
{
    if (debug_level > 0)
        log_msg(LOG_INFO, "request from %s", inet_ntoa(from));
    if (bootp_get16(pkt, bootp_off_secs) < cfg.min_wait)
        return 0;
    // Compared before it is raised, so that the 8-bit count never wraps.
    if (pkt[bootp_off_hops] >= cfg.max_hops) {
        log_msg(LOG_NOTICE, "request from %s reached hop limit", inet_ntoa(from));
        return 0;
    }
    pkt[bootp_off_hops] = static_cast<uint8_t>(pkt[bootp_off_hops] + 1);
    if (bootp_get_addr(pkt, bootp_off_giaddr).s_addr == 0)
        bootp_set_addr(pkt, bootp_off_giaddr, cfg.own_addr);
    std::memset(out, 0, sizeof *out);
    out->to = cfg.server_addr;
    out->port = cfg.server_port;
    return 1;
}

int relay_reply(uint8_t *pkt, struct in_addr from, uint16_t from_port, const struct relay_config &cfg,
                relay_interface_lookup find, struct relay_send *out)
{
    if (from.s_addr != cfg.server_addr.s_addr || from_port != cfg.server_port) {
        if (debug_level > 0)
            log_msg(LOG_INFO, "ignoring reply from %s port %u: not the server", inet_ntoa(from),
                    static_cast<unsigned>(from_port));
        return 0;
    }
    struct in_addr yiaddr = bootp_get_addr(pkt, bootp_off_yiaddr);
    if (debug_level > 0)
        log_msg(LOG_INFO, "   reply for %s", inet_ntoa(yiaddr));
    const struct boot_interface *itf = find != nullptr ? find(yiaddr) : nullptr;
    if (itf == nullptr) {
        log_msg(LOG_NOTICE, "no interface for reply to %s", inet_ntoa(yiaddr));
        return 0;
    }
    bootp_set_addr(pkt, bootp_off_giaddr, itf->addr);
    std::memset(out, 0, sizeof *out);
    out->port = cfg.client_port;
    out->via = itf;
    if (bootp_broadcast_requested(pkt)) {
        // The client takes no unicast yet: no entry is needed or made.
        if (debug_level > 1)
            log_msg(LOG_INFO, "broadcast reply on %s", itf->name);
        out->to.s_addr = htonl(INADDR_BROADCAST);
        out->broadcast = 1;
        return 1;
    }
    int n = pkt[bootp_off_hlen];
    if (n > hwaddr_text_max)
        n = hwaddr_text_max;
    const uint8_t *chaddr = pkt + bootp_off_chaddr;
    if (debug_level > 1) {
        char ip_text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &yiaddr, ip_text, sizeof ip_text);
        log_msg(LOG_INFO, "setarp %s - %s", ip_text, hwaddr_text(chaddr, n));
    }
    out->to = yiaddr;
    out->set_arp = 1;
    out->arp_ip = yiaddr;
    out->arp_hw = chaddr;
    out->arp_len = n;
    return 1;
}

int relay_packet(uint8_t *pkt, int len, struct in_addr from, uint16_t from_port,
                 const struct relay_config &cfg, relay_interface_lookup find, struct relay_send *out)
{
    if (len < static_cast<int>(bootp_min_size)) {
        if (debug_level > 0)
            log_msg(LOG_INFO, "received short packet");
        return 0;
    }
    switch (pkt[bootp_off_op]) {
    case BOOTREQUEST:
        return relay_request(pkt, from, cfg, out);
    case BOOTREPLY:
        return relay_reply(pkt, from, from_port, cfg, find, out);
    default:
        return 0;
    }
}
