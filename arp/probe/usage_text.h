// The short usage and the long --help text.
#pragma once

#include <cstdio>

#include "platform/program/long_options.h"

// The usage lines; with more_info, the pointer to --help and the manual.
void print_usage(FILE *out, bool more_info);

// The long help: the usage lines, then the option list (every line at most
// 77 characters).
extern const program_usage linkprobe_usage;
