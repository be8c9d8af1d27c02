#include "boot/common/interface_choice.h"

#include "boot/common/boot_log.h"
#include "platform/ifconf/ifconf.h"

#include <cstdint>
#include <cstring>
#include <syslog.h>

int common_prefix_bits(struct in_addr a, struct in_addr b)
{
    const auto *pa = reinterpret_cast<const uint8_t *>(&a.s_addr);
    const auto *pb = reinterpret_cast<const uint8_t *>(&b.s_addr);
    int bits = 0;
    for (int i = 0; i < 4; i++) {
        uint8_t diff = pa[i] ^ pb[i];
        if (diff == 0) {
            bits += 8;
            continue;
        }
        for (uint8_t mask = 0x80; mask != 0 && !(diff & mask); mask >>= 1)
            bits++;
        break;
    }
    return bits;
}

const struct boot_interface *find_interface_among(const struct boot_interface *list, int count,
                                                  struct in_addr address)
{
    if (address.s_addr == 0 || list == nullptr)
        return nullptr;
    const struct boot_interface *best = nullptr;
    int best_bits = interface_min_match - 1;
    for (int i = 0; i < count; i++) {
        int bits = common_prefix_bits(list[i].addr, address);
        if (bits > best_bits) {
            best = &list[i];
            best_bits = bits;
        }
    }
    return best;
}

int interfaces_from_list(const void *list, size_t len, struct boot_interface *out, int max)
{
    size_t off = 0;
    ifconf_record rec;
    int n = 0;
    while (n < max && ifconf_next(list, len, &off, &rec)) {
        if (rec.addr->sa_family != AF_INET)
            continue;
        struct sockaddr_in sin;
        std::memcpy(&sin, rec.addr, sizeof sin);
        std::memset(out[n].name, 0, sizeof out[n].name);
        std::memcpy(out[n].name, rec.name, rec.name_len);
        out[n].addr = sin.sin_addr;
        n++;
    }
    return n;
}

const struct boot_interface *find_interface(struct in_addr address)
{
    constexpr int max_interfaces = interface_list_size / ifconf_record_size + 1;
    static struct boot_interface interfaces[max_interfaces];
    static int count = -1;   // not read yet

    if (address.s_addr == 0)
        return nullptr;
    if (count < 0) {
        alignas(struct ifreq) unsigned char list[interface_list_size];
        int len = ifconf_read(list, sizeof list);
        if (len <= 0) {
            log_msg(LOG_ERR, "ioctl SIOCGIFCONF");
            return nullptr;
        }
        count = interfaces_from_list(list, static_cast<size_t>(len), interfaces, max_interfaces);
    }
    return find_interface_among(interfaces, count, address);
}
