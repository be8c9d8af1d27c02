// Reading the text of one host-table entry: comments and blank space between
// entries are skipped, continuation lines are joined, quoting and
// backslashes are resolved as the host-table syntax defines.
#pragma once

#include <cstddef>
#include <cstdio>

constexpr size_t entry_buffer_size = 2048;   // at most 2047 characters an entry

// Reads the next entry into buffer (NUL-terminated, cut at size - 1
// characters; the rest of the line then starts the next entry). Returns its
// length, or -1 at the end of the file with no entry started.
int read_entry(FILE *fp, char *buffer, size_t size);
