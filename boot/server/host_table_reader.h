// Reading the host-table file into the host database.
#pragma once

#include "boot/server/host_entry.h"
#include "boot/server/table_problems.h"

#include <cstdio>

extern const char *host_table_path;   // "/etc/bootptab" unless given

// Re-reads the file into the database when force is set or the file changed
// since the last read (modification time, or the file lost its last link).
// The file is examined with a status call only when the file watch
// (file_watch.h) has seen something happen, or cannot stand in for the call.
// -1 (logged) when the file could not be examined or opened: the database
// is then as it was.
int load_host_table(int force);

// Replaces the database with every entry of the stream, each problem going
// where the reading says (table_problems.h), which counts what was found.
void read_host_table(FILE *fp, table_reading &reading);

// Parses one entry's text into a new entry; null when a tag was bad, the
// name runs into the fields with blank space where a colon belongs, or a
// quote is left open (the message naming the entry and the tag is given
// to table_problem).
host_entry *parse_host_entry(const char *text);
// Name lookups and class mask of a parsed entry (before insertion).
void complete_host_entry(host_entry *entry);
