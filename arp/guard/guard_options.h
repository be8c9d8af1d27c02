// Command line of arpwarden.
#pragma once

#include <cstdio>
#include <string>

#include "arp/guard/guard_state.h"

// Reads the options. Returns -1 to go on, else the status to exit with
// (help and usage are printed to `out`, a bad number's message to `err`).
int parse_options(guard_state &g, int argc, char **argv, FILE *out, FILE *err);

// The options of the check mode (-f/-e only, no interface). Returns -1 to
// go on, else 1 after printing the usage to `out`.
int parse_check_options(guard_state &g, int argc, char **argv, FILE *out);

// Default log and pid paths from the interface, and the capture filter.
void fill_defaults(guard_state &g);

// The usage lines, with `progname` as invoked, and the option lines of
// -h (numeric options with their values in `o`).
std::string usage_text(const char *progname);
std::string check_usage_text();
std::string options_text(const guard_options &o);
