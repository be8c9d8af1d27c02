// The problems found while the host table is read: each one names the file
// and the line its entry begins on, and a reading counts what it found.
#pragma once

#include <cstdio>

// One reading of the host table.
struct table_reading {
    const char *path = nullptr;   // the file, as the messages name it
    int line = 0;                 // line on which the entry being read begins
    int entries = 0;              // entries found in the file
    int refused = 0;              // of them, dropped (a bad tag, a duplicate address)
    int hosts = 0;                // entries kept that have an IP address
    // Where a problem goes: printed here as "<file>:<line>: <text>", or,
    // when null, logged at its level with " (<file>:<line>)" after the text.
    FILE *report_to = nullptr;
};

// While the scope lasts, the problems of the entries go to `reading`.
class table_reading_scope {
public:
    explicit table_reading_scope(table_reading &reading);
    ~table_reading_scope();
    table_reading_scope(const table_reading_scope &) = delete;
    table_reading_scope &operator=(const table_reading_scope &) = delete;

private:
    table_reading *outer_;
};

// A problem of the entry being read, at a log level: reported as the
// reading in scope says, or logged as it stands when none is.
void table_problem(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
