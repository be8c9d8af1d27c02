// The permitted MAC-IP pairs: the interface's own pair and the pairs of the
// ethers-style pair file, and their dump.
#pragma once

#include "arp/guard/guard_state.h"

// Starts a fresh table with the interface's own pair as entry 0 (not with
// -j). GUARD_EXIT when the interface has no MAC or no IPv4 address.
int add_own_pair(guard_state &g);

// What became of one line of the pair file (or a fatal code).
enum pair_line_result {
    PAIR_SKIPPED = 0,  // comment, blank or '+' line
    PAIR_ADDED = 1,
    PAIR_REFUSED = 2,  // logged (some only with -v), with the file and line when reading one
};

// Appends one pair given as MAC text and address text ("10.0.0.0/24" and
// host names accepted). PAIR_ADDED, PAIR_REFUSED, or GUARD_EXIT when out of
// memory.
int add_pair(guard_state &g, const char *mac_text, const char *addr_text);

// One line of the pair file, as read (at most 127 characters).
int parse_ethers_line(guard_state &g, const char *line);

// Appends every pair of the pair file, counting its lines in g.reading. A
// file that cannot be opened or read is fatal (GUARD_EXIT, logged at error
// level), and so is a failed close (GUARD_SHUTDOWN).
int read_ethers_file(guard_state &g);

// Rebuilds the table: own pair, then the file. A file that cannot be
// opened or read is logged at warning level and leaves the table as it was.
int rescan_ethers(guard_state &g);

// With -u: re-reads the file when its modification time has moved since
// the last check, at most once per -u seconds.
int check_ethers_change(guard_state &g);

void dump_pair_table(guard_state &g);

// Maximum length of one field of a pair-file line.
constexpr size_t ETHERS_FIELD_MAX = 63;
// Size of the buffer one line is read into.
constexpr size_t ETHERS_LINE_BUF = 128;
