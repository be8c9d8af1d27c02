// The check mode: the pair file read as the daemon reads it, every refused
// line printed with its file and line, and a summary.
#pragma once

#include <cstdio>

#include "arp/guard/guard_state.h"

// Reads g.opt.ethers_file through g.io, printing "file:line: message" for
// each refused line and then "file: N entries read, M refused" on `out`.
// 0 when nothing was refused, 1 when something was or the file could not
// be read (said on g.err).
int check_pair_file(guard_state &g, FILE *out);

// arpwarden --check [-f ethers]: needs neither root nor an interface.
int check_main(guard_state &g, int argc, char **argv);
