#include "arp/guard/bad_pairs.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "arp/guard/guard_log.h"
#include "arp/guard/guard_text.h"

int init_bad_pairs(guard_state &g)
{
    g.history.slots.clear();
    if (g.opt.history_slots <= 0)
        return GUARD_OK;
    try {
        g.history.slots.assign(static_cast<size_t>(g.opt.history_slots), bad_pair_record{});
    } catch (const std::bad_alloc &) {
        log_message(g, LOG_ERROR, "malloc():", std::strerror(ENOMEM));
        return GUARD_EXIT;
    }
    return GUARD_OK;
}

void record_bad_pair(guard_state &g, const uint8_t mac[6], uint32_t ip)
{
    auto &slots = g.history.slots;
    if (slots.empty())
        return;
    time_t now = g.io.now();
    for (bad_pair_record &r : slots) {
        if (r.count != 0 && std::memcmp(r.mac, mac, 6) == 0) {
            r.ip = ip;
            r.count++;
            r.last_seen = now;
            return;
        }
    }
    for (size_t i = 0; i + 1 < slots.size(); i++)
        slots[i] = slots[i + 1];
    bad_pair_record &last = slots.back();
    std::memcpy(last.mac, mac, 6);
    last.ip = ip;
    last.count = 1;
    last.last_seen = now;
}

void dump_bad_pairs(guard_state &g)
{
    const auto &slots = g.history.slots;
    if (slots.empty())
        return;
    log_message(g, LOG_INFO, strfmt("Bad MAC-IP buffer (%d pairs)", static_cast<int>(slots.size())).c_str(), "");
    int number = 1;
    for (size_t i = slots.size(); i-- > 0;) {
        const bad_pair_record &r = slots[i];
        if (r.count == 0)
            break;
        std::string line = strfmt("%03d %s %-15s %2d %lu", number++, mac_text(r.mac).s, ip_text(r.ip).s,
                                  r.count, static_cast<unsigned long>(r.last_seen));
        log_message(g, LOG_INFO, "dump:", line.c_str());
    }
}

void list_bad_pairs(guard_state &g)
{
    const auto &slots = g.history.slots;
    for (size_t i = slots.size(); i-- > 0;) {
        const bad_pair_record &r = slots[i];
        if (r.count == 0)
            break;
        std::string line = strfmt("%-17s       %-15s", mac_text(r.mac).s, ip_text(r.ip).s);
        log_message(g, LOG_INFO, line.c_str(), "");
    }
}
