// Command line of arpwarden.
#pragma once

#include <cstdio>

#include "arp/guard/guard_state.h"

// Reads the options. Returns -1 to go on, else the status to exit with
// (help and usage are printed to `out`).
int parse_options(guard_state &g, int argc, char **argv, FILE *out);

// Default log and pid paths from the interface, and the capture filter.
void fill_defaults(guard_state &g);
