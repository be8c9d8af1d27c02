// The history of the most recent offending senders, and its two dumps.
#pragma once

#include <cstdint>

#include "arp/guard/guard_state.h"

// Allocates the zeroed history of -b slots (none when -b is 0 or less).
int init_bad_pairs(guard_state &g);

// Counts an offence of `mac` (using address `ip`), newest record last.
void record_bad_pair(guard_state &g, const uint8_t mac[6], uint32_t ip);

// "Bad MAC-IP buffer" dump, newest first.
void dump_bad_pairs(guard_state &g);

// The offenders in the form of pair-file lines, newest first.
void list_bad_pairs(guard_state &g);
