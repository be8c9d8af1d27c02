#include "boot/server/vendor_options.h"

#include "boot/common/boot_log.h"
#include "boot/common/bootp.h"

#include <arpa/inet.h>
#include <syslog.h>

#include <cstring>

enum rfc1048_tag : uint8_t {
    TAG_PAD = 0, TAG_SUBNET_MASK = 1, TAG_TIME_OFFSET = 2, TAG_GATEWAY = 3, TAG_TIME_SERVER = 4,
    TAG_NAME_SERVER = 5, TAG_DOMAIN_SERVER = 6, TAG_LOG_SERVER = 7, TAG_COOKIE_SERVER = 8,
    TAG_LPR_SERVER = 9, TAG_RLP_SERVER = 11, TAG_HOST_NAME = 12, TAG_BOOT_SIZE = 13,
    TAG_DUMP_FILE = 14, TAG_DOMAIN_NAME = 15, TAG_SWAP_SERVER = 16, TAG_ROOT_PATH = 17,
    TAG_EXTEN_FILE = 18, TAG_NIS_DOMAIN = 40, TAG_NIS_SERVER = 41, TAG_NTP_SERVER = 42,
    TAG_END = 255,
};

static void no_room(const host_entry *e, const char *tag)
{
    log_msg(LOG_NOTICE, "%s: No room for \"%s\" option", e->hostname->text, tag);
}

static void put_bytes(uint8_t **p, const void *bytes, int n)
{
    std::memcpy(*p, bytes, n);
    *p += n;
}

int put_addr_list_option(uint8_t tag, const addr_list *list, uint8_t **position, int *room)
{
    if (!list)
        return 0;
    if (*room < 6)
        return 1;
    uint8_t *p = *position;
    *p++ = tag;
    uint8_t *length = p++;
    *room -= 2;
    uint32_t written = 0;
    do {
        put_bytes(&p, &list->addr[written].s_addr, 4);
        *room -= 4;
        written++;
    } while (written < list->addrcount && *room >= 4);
    *length = static_cast<uint8_t>(4 * written);
    *position = p;
    return static_cast<int>(list->addrcount - written);
}

int add_rfc1048_options(const host_entry *e, uint8_t *dest, int room)
{
    uint8_t *p = dest;

    // A four-byte value; false when it does not fit.
    auto put_long = [&](uint8_t tag, const void *value, const char *name) {
        if (room < 6) {
            no_room(e, name);
            return false;
        }
        *p++ = tag;
        *p++ = 4;
        put_bytes(&p, value, 4);
        room -= 6;
        return true;
    };
    auto put_string = [&](uint8_t tag, const char *text, const char *name) {
        int len = static_cast<int>(std::strlen(text));
        if (len > 255)
            len = 255;
        if (room < len + 2) {
            no_room(e, name);
            return false;
        }
        *p++ = tag;
        *p++ = static_cast<uint8_t>(len);
        put_bytes(&p, text, len);
        room -= len + 2;
        return true;
    };
    // An address list; false when addresses were left out and at most 7
    // bytes of room remain.
    auto put_list = [&](uint8_t tag, const addr_list *list, const char *name) {
        int left = put_addr_list_option(tag, list, &p, &room);
        if (room <= 7 && left > 0) {
            no_room(e, name);
            return false;
        }
        return true;
    };

    if (has(e, F_TIME_OFFSET)) {
        uint32_t v = htonl(static_cast<uint32_t>(e->time_offset));
        if (!put_long(TAG_TIME_OFFSET, &v, "to"))
            return static_cast<int>(p - dest);
    }
    if (has(e, F_SWAP_SERVER) && !put_long(TAG_SWAP_SERVER, &e->swap_server.s_addr, "sw"))
        return static_cast<int>(p - dest);
    if (has(e, F_ROOT_PATH) && !put_string(TAG_ROOT_PATH, e->root_path->text, "rp"))
        return static_cast<int>(p - dest);
    if (has(e, F_DUMP_FILE) && !put_string(TAG_DUMP_FILE, e->dump_file->text, "df"))
        return static_cast<int>(p - dest);
    if (has(e, F_DOMAIN_SERVER) && !put_list(TAG_DOMAIN_SERVER, e->domain_server, "ds"))
        return static_cast<int>(p - dest);
    if (has(e, F_DOMAIN_NAME) && !put_string(TAG_DOMAIN_NAME, e->domain_name->text, "dn"))
        return static_cast<int>(p - dest);
    if (has(e, F_NIS_SERVER) && !put_list(TAG_NIS_SERVER, e->nis_server, "ys"))
        return static_cast<int>(p - dest);
    if (has(e, F_NIS_DOMAIN) && !put_string(TAG_NIS_DOMAIN, e->nis_domain->text, "yd"))
        return static_cast<int>(p - dest);
    if (has(e, F_NAME_SERVER) && !put_list(TAG_NAME_SERVER, e->name_server, "ns"))
        return static_cast<int>(p - dest);
    if (has(e, F_RLP_SERVER) && !put_list(TAG_RLP_SERVER, e->rlp_server, "rl"))
        return static_cast<int>(p - dest);
    if (has(e, F_TIME_SERVER) && !put_list(TAG_TIME_SERVER, e->time_server, "ts"))
        return static_cast<int>(p - dest);
    if (has(e, F_NTP_SERVER) && !put_list(TAG_NTP_SERVER, e->ntp_server, "nt"))
        return static_cast<int>(p - dest);
    if (sends_name(e) && !put_string(TAG_HOST_NAME, e->hostname->text, "hn"))
        return static_cast<int>(p - dest);
    if (has(e, F_LPR_SERVER) && !put_list(TAG_LPR_SERVER, e->lpr_server, "lp"))
        return static_cast<int>(p - dest);
    if (has(e, F_COOKIE_SERVER) && !put_list(TAG_COOKIE_SERVER, e->cookie_server, "cs"))
        return static_cast<int>(p - dest);
    if (has(e, F_LOG_SERVER) && !put_list(TAG_LOG_SERVER, e->log_server, "lg"))
        return static_cast<int>(p - dest);

    if (has(e, F_GENERIC)) {
        const uint8_t *g = e->generic->data, *end = g + e->generic->length;
        int skipped = 0;
        while (g < end && room > 0) {
            if (*g == TAG_PAD) {
                *p++ = *g++;
                room--;
                continue;
            }
            if (*g == TAG_END || g + 1 >= end)
                break;
            int size = 2 + g[1];
            if (g + size > end)
                break;
            if (size <= room) {
                put_bytes(&p, g, size);
                room -= size;
            } else {
                skipped += size;
            }
            g += size;
        }
        if (room <= 63 && skipped > 0)
            no_room(e, "(generic)");
    }
    return static_cast<int>(p - dest);
}

void fill_rfc1048_area(const host_entry *e, uint8_t *vend, int space, long file_size)
{
    std::memcpy(vend, vm_rfc1048, 4);
    uint8_t *p = vend + 4;
    int room = space - 4;

    if (has(e, F_SUBNET_MASK)) {
        *p++ = TAG_SUBNET_MASK;
        *p++ = 4;
        put_bytes(&p, &e->subnet_mask.s_addr, 4);
        room -= 6;
        if (has(e, F_GATEWAY))
            put_addr_list_option(TAG_GATEWAY, e->gateway, &p, &room);
    }
    if (has(e, F_BOOTSIZE) && room >= 4) {
        uint32_t blocks = has(e, F_BOOTSIZE_AUTO) ? static_cast<uint32_t>((file_size + 511) / 512)
                                                  : e->bootfile_size;
        *p++ = TAG_BOOT_SIZE;
        *p++ = 2;
        *p++ = static_cast<uint8_t>(blocks >> 8);
        *p++ = static_cast<uint8_t>(blocks);
        room -= 4;
    }
    if (has(e, F_EXTEN_FILE)) {
        // The client finds every other option in the extension file.
        int len = static_cast<int>(std::strlen(e->exten_file->text));
        if (room < len + 3) {
            no_room(e, "ef");
            return;
        }
        *p++ = TAG_EXTEN_FILE;
        *p++ = static_cast<uint8_t>(len);
        put_bytes(&p, e->exten_file->text, len);
        *p++ = TAG_END;
        return;
    }
    int n = add_rfc1048_options(e, p, room - 1);
    p += n;
    room -= n;
    if (room <= 0) {
        no_room(e, "(end)");
        return;
    }
    *p++ = TAG_END;
    std::memset(p, 0, room - 1);
}

void fill_cmu_area(const host_entry *e, uint8_t *vend)
{
    std::memset(vend, 0, cmu_area_size);
    std::memcpy(vend, vm_cmu, 4);
    auto put_two = [&](const addr_list *list, int offset) {
        std::memcpy(vend + offset, &list->addr[0].s_addr, 4);
        if (list->addrcount > 1)
            std::memcpy(vend + offset + 4, &list->addr[1].s_addr, 4);
    };
    if (has(e, F_SUBNET_MASK)) {
        std::memcpy(vend + 8, &e->subnet_mask.s_addr, 4);
        vend[4] |= 1;
        if (has(e, F_GATEWAY))
            std::memcpy(vend + 12, &e->gateway->addr[0].s_addr, 4);
    }
    if (has(e, F_DOMAIN_SERVER))
        put_two(e->domain_server, 16);
    if (has(e, F_NAME_SERVER))
        put_two(e->name_server, 24);
    if (has(e, F_TIME_SERVER))
        put_two(e->time_server, 32);
}
