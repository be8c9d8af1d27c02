#include "boot/server/request_handler.h"

#include "boot/common/boot_log.h"
#include "boot/common/bootp.h"
#include "boot/common/hwaddr.h"
#include "boot/server/vendor_options.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

constexpr uint8_t option_max_message_size = 57;
constexpr int dhcp_min_message_size = 343;   // smaller sizes leave the length alone
constexpr int frame_headers = 42;            // Ethernet, IP and UDP headers

static const char *type_name(unsigned htype)
{
    return htype < hwtype_count ? hwtype_table[htype].name : "unknown";
}

// True when a path has a ".." component.
static bool climbs_up(const char *path)
{
    for (const char *p = path; (p = std::strstr(p, "..")) != nullptr; p += 2)
        if ((p == path || p[-1] == '/') && (p[2] == '\0' || p[2] == '/'))
            return true;
    return false;
}

long public_size_of(const struct stat &st)
{
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IROTH))
        return -1;
    return static_cast<long>(st.st_size);
}

long public_file_size(const char *path)
{
    struct stat st;
    return stat(path, &st) < 0 ? -1 : public_size_of(st);
}

// Copies text into a fixed field of size bytes, NUL-padding the rest.
static void copy_field(char *field, const char *text, size_t size)
{
    size_t n = std::min(std::strlen(text), size);
    std::memcpy(field, text, n);
    std::memset(field + n, 0, size - n);
}

static void append(char *buf, size_t *len, const char *text)
{
    int n = std::snprintf(buf + *len, boot_path_size - *len, "%s", text);
    *len += static_cast<size_t>(n);
    if (*len >= boot_path_size)
        *len = boot_path_size - 1;
}

long resolve_boot_file(const host_entry *e, uint8_t *packet, const server_identity &self,
                       const request_lookups &look)
{
    char *field = reinterpret_cast<char *>(packet + bootp_off_file);
    char requested[bootp_file_size];
    std::memcpy(requested, field, bootp_file_size);
    requested[bootp_file_size - 1] = '\0';
    if (climbs_up(requested)) {
        log_msg(LOG_NOTICE, "refusing boot file \"%s\" with a \"..\" component", requested);
        return -1;
    }

    char path[boot_path_size];
    size_t len = 0;
    path[0] = '\0';
    if (has(e, F_TFTPDIR))
        append(path, &len, e->tftpdir->text);
    size_t client_start = len;

    const char *dir = nullptr, *file = nullptr;
    char dirbuf[bootp_file_size];
    if (requested[0]) {
        char *slash = std::strrchr(requested, '/');
        if (slash) {
            file = slash + 1;
            if (slash != requested) {
                std::memcpy(dirbuf, requested, slash - requested);
                dirbuf[slash - requested] = '\0';
                dir = dirbuf;
            }
        } else {
            file = requested;
        }
        if (self.debug_level > 2)
            log_msg(LOG_INFO, "requested path=\"%s\"  file=\"%s\"", dir ? dir : "", file);
    }
    if (has(e, F_HOMEDIR))
        dir = e->homedir->text;
    if (has(e, F_BOOTFILE))
        file = e->bootfile->text;
    if (dir) {
        if (dir[0] != '/')
            append(path, &len, "/");
        append(path, &len, dir);
    }
    if (file) {
        if (file[0] != '/')
            append(path, &len, "/");
        append(path, &len, file);
    }

    size_t plain = len;
    append(path, &len, ".");
    append(path, &len, e->hostname->text);
    long size = look.public_size(path);
    if (size < 0) {
        len = plain;
        path[len] = '\0';
        size = look.public_size(path);
        if (size < 0) {
            size = 0;
            if (has(e, F_BOOTSIZE_AUTO))
                log_msg(LOG_ERR, "can not determine size of file \"%s\"", path + client_start);
        }
    }
    // NUL-padded; a path of 128 characters or more fills it unterminated.
    copy_field(field, path + client_start, bootp_file_size);
    if (self.debug_level > 2)
        log_msg(LOG_INFO, "bootfile=\"%s\"", path + client_start);
    return size;
}

int rfc1048_reply_length(const host_entry *e, const uint8_t *packet, int received, int debug)
{
    int length = received;
    if (has(e, F_MSG_SIZE)) {
        length = static_cast<int>(e->message_size);
    } else {
        if (received > static_cast<int>(bootp_min_size) && debug > 1)
            log_msg(LOG_INFO, "request message length=%d", received);
        const uint8_t *vend = packet + bootp_off_vend;
        int i = 4;
        while (i < static_cast<int>(bootp_vend_min_size)) {
            uint8_t tag = vend[i];
            if (tag == 0) {
                i++;
                continue;
            }
            if (tag == 255 || i + 1 >= static_cast<int>(bootp_vend_min_size))
                break;
            int olen = vend[i + 1];
            if (i + 2 + olen > static_cast<int>(bootp_vend_min_size))
                break;
            if (tag == option_max_message_size && olen == 2) {
                int size = (vend[i + 2] << 8) | vend[i + 3];
                if (size >= dhcp_min_message_size) {
                    if (debug > 1)
                        log_msg(LOG_INFO, "request has DHCP msglen=%d", size);
                    length = size - frame_headers;
                }
                break;
            }
            i += 2 + olen;
        }
    }
    if (length < static_cast<int>(bootp_min_size)) {
        log_msg(LOG_ERR, "invalid response length=%d", length);
        length = bootp_min_size;
    }
    if (length > static_cast<int>(bootp_buffer_size))
        length = bootp_buffer_size; // the reply is built in the receive buffer
    if (length != static_cast<int>(bootp_min_size) && debug > 1)
        log_msg(LOG_INFO, "extended reply, length=%d, options=%d", length,
                length - static_cast<int>(bootp_off_vend));
    return length;
}

static host_entry *find_client(uint8_t *pkt, const server_identity &self, const request_lookups &look)
{
    struct in_addr ciaddr = bootp_get_addr(pkt, bootp_off_ciaddr);
    unsigned htype = pkt[bootp_off_htype];
    int hlen = pkt[bootp_off_hlen];
    uint8_t *chaddr = pkt + bootp_off_chaddr;
    if (ciaddr.s_addr != 0) {
        if (self.debug_level > 1)
            log_msg(LOG_INFO, "request from IP addr %s", inet_ntoa(ciaddr));
        host_entry *e = look.by_ip(ciaddr);
        if (!e && self.debug_level > 0)
            log_msg(LOG_NOTICE, "IP address not found: %s", inet_ntoa(ciaddr));
        return e;
    }
    if (self.debug_level > 1)
        log_msg(LOG_INFO, "request from %s address %s", type_name(htype), hwaddr_text(chaddr, hlen));
    int length = hwtype_table[htype].hlen;
    if (length != hlen)
        log_msg(LOG_NOTICE, "bad addr len from %s address %s", type_name(htype),
                hwaddr_text(chaddr, length));
    host_entry *e = look.by_hwaddr(htype, chaddr);
    if (!e && htype == 6) {
        uint8_t reversed[hw_addr_max];
        hwaddr_bit_reverse(chaddr, reversed, length);
        if (self.debug_level > 1)
            log_msg(LOG_INFO, "HW addr type is IEEE 802.  convert to %s and check again\n",
                    hwaddr_text(reversed, hlen));
        e = look.by_hwaddr(6, reversed);
    }
    if (!e) {
        if (self.debug_level > 0)
            log_msg(LOG_NOTICE, "unknown client %s address %s", type_name(htype),
                    hwaddr_text(chaddr, hlen));
        return nullptr;
    }
    bootp_set_addr(pkt, bootp_off_yiaddr, e->ip_addr);
    return e;
}

reply_plan answer_request(uint8_t *pkt, int length, unsigned arrival, const server_identity &self,
                          const request_lookups &look)
{
    pkt[bootp_off_file + bootp_file_size - 1] = '\0';
    unsigned htype = pkt[bootp_off_htype];
    if (htype >= hwtype_count) {
        if (self.debug_level > 0)
            log_msg(LOG_NOTICE, "unknown client %s address %s", type_name(htype),
                    hwaddr_text(pkt + bootp_off_chaddr, pkt[bootp_off_hlen]));
        return {};
    }

    char *sname = reinterpret_cast<char *>(pkt + bootp_off_sname);
    sname[bootp_sname_size - 1] = '\0';
    if (sname[0] && std::strcmp(sname, self.name) != 0) {
        if (self.debug_level > 0)
            log_msg(LOG_INFO, "ignoring request for server %s from client at %s address %s", sname,
                    type_name(htype), hwaddr_text(pkt + bootp_off_chaddr, pkt[bootp_off_hlen]));
        return {};
    }
    if (!sname[0])
        copy_field(sname, self.name, bootp_sname_size - 1);
    pkt[bootp_off_op] = BOOTREPLY;

    host_entry *e = find_client(pkt, self, look);
    if (!e)
        return {};
    if (self.debug_level > 0)
        log_msg(LOG_INFO, "found %s (%s)", inet_ntoa(e->ip_addr), e->hostname->text);

    unsigned secs = bootp_get16(pkt, bootp_off_secs);
    if (has(e, F_MIN_WAIT) && secs < e->min_wait) {
        if (self.debug_level > 1)
            log_msg(LOG_INFO, "ignoring request due to timestamp (%d < %d)", static_cast<int>(secs),
                    static_cast<int>(e->min_wait));
        return {};
    }
    struct in_addr siaddr{};
    if (has(e, F_BOOTSERVER))
        siaddr = e->boot_server;
    bootp_set_addr(pkt, bootp_off_siaddr, siaddr);

    long file_size = resolve_boot_file(e, pkt, self, look);
    if (file_size < 0)
        return {};

    uint8_t *vend = pkt + bootp_off_vend;
    if (self.debug_level > 1)
        log_msg(LOG_INFO, "vendor magic field is %d.%d.%d.%d", vend[0], vend[1], vend[2], vend[3]);
    if (has(e, F_VM_COOKIE))
        std::memcpy(vend, e->vendor_magic, 4);

    if (std::memcmp(vend, vm_rfc1048, 4) == 0) {
        length = rfc1048_reply_length(e, pkt, length, self.debug_level);
        fill_rfc1048_area(e, vend, length - static_cast<int>(bootp_off_vend), file_size);
        if (self.debug_level > 1)
            log_msg(LOG_INFO, "sending reply (with RFC1048 options)");
    } else if (std::memcmp(vend, vm_cmu, 4) == 0) {
        fill_cmu_area(e, vend);
        if (self.debug_level > 1)
            log_msg(LOG_INFO, "sending reply (with CMU options)");
    } else if (self.debug_level > 1) {
        log_msg(LOG_INFO, "sending reply (with no options)");
    }
    struct in_addr override_address{};
    if (has(e, F_REPLY_ADDR))
        override_address = e->reply_address;
    return transmit_reply(pkt, length, 0, override_address, arrival, self, look);
}

reply_plan forward_reply(uint8_t *pkt, int length, const server_identity &self,
                         const request_lookups &look)
{
    return transmit_reply(pkt, length, 1, in_addr{}, 0, self, look);
}

reply_plan transmit_reply(uint8_t *pkt, int length, int forwarded, struct in_addr override_address,
                          unsigned arrival, const server_identity &self, const request_lookups &look)
{
    reply_plan plan;
    plan.send = true;
    plan.bytes = pkt;
    plan.length = length;
    plan.trusted = !forwarded;
    plan.port = self.client_port;
    struct in_addr ciaddr = bootp_get_addr(pkt, bootp_off_ciaddr);
    struct in_addr giaddr = bootp_get_addr(pkt, bootp_off_giaddr);
    if (override_address.s_addr != 0) {
        plan.to = override_address;
        if (self.debug_level > 1)
            log_msg(LOG_INFO, "reply address override: %s", inet_ntoa(plan.to));
    } else if (ciaddr.s_addr != 0) {
        plan.to = ciaddr;
    } else if (!forwarded && giaddr.s_addr != 0) {
        plan.to = giaddr;
        plan.port = self.server_port;
        if (self.debug_level > 1)
            log_msg(LOG_INFO, "sending reply to gateway %s", inet_ntoa(plan.to));
    } else if (giaddr.s_addr == 0 && bootp_broadcast_requested(pkt)) {
        // The client takes no unicast before it is configured: broadcast
        // out of the interface that faces it.
        struct in_addr yiaddr = bootp_get_addr(pkt, bootp_off_yiaddr);
        plan.to.s_addr = htonl(INADDR_BROADCAST);
        plan.broadcast = true;
        plan.ifindex = forwarded ? 0 : arrival;
        plan.via = look.interface(yiaddr);
        if (self.debug_level > 1) {
            char ip[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &yiaddr, ip, sizeof ip);
            log_msg(LOG_INFO, "broadcasting reply for %s", ip);
        }
    } else {
        // The client cannot answer ARP yet: reach it through an entry of its own.
        plan.to = bootp_get_addr(pkt, bootp_off_yiaddr);
        int n = pkt[bootp_off_hlen] > hw_addr_max ? hw_addr_max : pkt[bootp_off_hlen];
        if (self.debug_level > 1) {
            char ip[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &plan.to, ip, sizeof ip);
            log_msg(LOG_INFO, "setarp %s - %s", ip, hwaddr_text(pkt + bootp_off_chaddr, n));
        }
        plan.set_neighbour = true;
        plan.neighbour_ip = plan.to;
        plan.neighbour_hw = pkt + bootp_off_chaddr;
        plan.neighbour_len = n;
    }
    if (!forwarded && bootp_get_addr(pkt, bootp_off_siaddr).s_addr == 0) {
        const boot_interface *itf = plan.broadcast ? plan.via : look.interface(plan.to);
        bootp_set_addr(pkt, bootp_off_siaddr, itf ? itf->addr : self.address);
    }
    return plan;
}

reply_plan handle_datagram(uint8_t *pkt, int length, unsigned arrival, const server_identity &self,
                           const request_lookups &look)
{
    // A longer reply is built past the request: never send what an earlier
    // datagram left there.
    std::memset(pkt + length, 0, bootp_buffer_size - static_cast<size_t>(length));
    switch (pkt[bootp_off_op]) {
    case BOOTREPLY:
        if (self.debug_level > 0)
            log_msg(LOG_INFO, "processing boot reply");
        return forward_reply(pkt, length, self, look);
    case BOOTREQUEST:
        return answer_request(pkt, length, arrival, self, look);
    default:
        return {};
    }
}
