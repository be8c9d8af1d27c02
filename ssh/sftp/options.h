// Command-line values of the server that need checking.
#pragma once

#include <sys/types.h>

// Parses a umask: non-empty, octal digits only, at most 0777. 0 and the
// value in *mask, or -1.
int parse_umask(const char *text, mode_t *mask);
// Writes the request names, numbered then extended, one per line.
void print_request_names(void);
