#include "platform/arp_entry/expiry_table.h"

#include <algorithm>

namespace {

bool before(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace

int nbr_expiry_table::put(const nbr_expiry &e, nbr_expiry *evicted)
{
    for (auto &old : entries_) {
        if (old.ifindex == e.ifindex && old.ip.s_addr == e.ip.s_addr) {
            old = e;
            return 0;
        }
    }
    int out = 0;
    if (capacity_ == 0)
        return 0;
    if (entries_.size() >= capacity_) {
        auto first = std::min_element(entries_.begin(), entries_.end(),
            [](const nbr_expiry &a, const nbr_expiry &b) { return before(a.when, b.when); });
        if (evicted != nullptr)
            *evicted = *first;
        entries_.erase(first);
        out = 1;
    }
    entries_.push_back(e);
    return out;
}

int nbr_expiry_table::take_due(const struct timespec &now, nbr_expiry *out)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!before(now, it->when)) {
            *out = *it;
            entries_.erase(it);
            return 1;
        }
    }
    return 0;
}

long nbr_expiry_table::next_due_ms(const struct timespec &now) const
{
    if (entries_.empty())
        return -1;
    const nbr_expiry *first = &entries_.front();
    for (const auto &e : entries_)
        if (before(e.when, first->when))
            first = &e;
    if (!before(now, first->when))
        return 0;
    long long ms = (static_cast<long long>(first->when.tv_sec) - now.tv_sec) * 1000
                 + (first->when.tv_nsec - now.tv_nsec) / 1000000;
    if (ms < 1)
        ms = 1;   // never spin on a sub-millisecond remainder
    return ms > 0x7fffffff ? 0x7fffffff : static_cast<long>(ms);
}
