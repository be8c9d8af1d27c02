// The entries the expiry helper is to remove, and when.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <netinet/in.h>
#include <vector>

constexpr int nbr_hw_max = 32;   // longest hardware address kept

struct nbr_expiry {
    int ifindex;
    struct in_addr ip;
    uint8_t hw[nbr_hw_max];
    int hw_len;
    struct timespec when;   // CLOCK_MONOTONIC
};

class nbr_expiry_table {
public:
    explicit nbr_expiry_table(size_t capacity) : capacity_(capacity) {}

    // Add an entry or, for the same interface and address, replace it.
    // When the table is full the entry due first is handed back through
    // `evicted` (returns 1) so it can be removed at once.
    int put(const nbr_expiry &e, nbr_expiry *evicted);

    // Take out one entry due at or before `now`; 0 when none is due.
    int take_due(const struct timespec &now, nbr_expiry *out);

    // Milliseconds from `now` until the next entry is due (0 if overdue),
    // or -1 when the table is empty.
    long next_due_ms(const struct timespec &now) const;

    size_t size() const { return entries_.size(); }

private:
    size_t capacity_;
    std::vector<nbr_expiry> entries_;
};
