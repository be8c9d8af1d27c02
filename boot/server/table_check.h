// The check and dump modes: the host table read as the server reads it at
// start, with nothing bound, detached or served.
#pragma once

#include "boot/server/table_problems.h"

#include <cstdio>

// What a mode writes besides the problems: the check's summary line, or
// the database in the dump format.
enum class table_output { summary, dump };

// The check's one line: "<file>: <n> entries read, <m> refused".
void print_check_summary(FILE *out, const table_reading &reading);

// Reads the table at `path` into the database (created already) with every
// problem printed on `problems` as "<file>:<line>: <message>", then writes
// `what` to `out`.  A file that cannot be opened is logged and nothing is
// written.  The exit status: 1 if the file could not be read or an entry
// was refused, else 0.
int check_host_table(const char *path, table_output what, FILE *out, FILE *problems);
