// The command line: --help and --version first, then the options, with the
// checks that are made as each option is met.
#pragma once

#include <cstdio>

#include "arp/probe/probe_hooks.h"
#include "arp/probe/probe_settings.h"

// Fills s from argv (which getopt may permute). On proceed, *first_operand
// is the index of the first operand in argv (argc when there is none).
// Help goes to out; every message of a check goes to err.
step_result parse_options(int argc, char *argv[], probe_settings &s, const probe_hooks &hooks,
                          FILE *out, FILE *err, int *first_operand);
