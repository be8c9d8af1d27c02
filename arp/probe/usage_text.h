// The short usage and the long --help text.
#pragma once

#include <cstdio>

// The usage lines; with more_info, the pointer to --help and the manual.
void print_usage(FILE *out, bool more_info);

// Usage, then the option list (every line at most 77 characters).
void print_long_help(FILE *out);

// True when any argument after the program name is exactly "--help".
bool help_requested(int argc, char *const argv[]);
