// Reading the host-table file into the host database.
#pragma once

#include "boot/server/host_entry.h"

extern const char *host_table_path;   // "/etc/bootptab" unless given

// Re-reads the file into the database when force is set or the file changed
// since the last read (modification time, or the file lost its last link).
// The file is examined with a status call only when the file watch
// (file_watch.h) has seen something happen, or cannot stand in for the call.
void load_host_table(int force);

// Parses one entry's text into a new entry; null when a tag was bad (the
// message naming the entry and the tag is logged).
host_entry *parse_host_entry(const char *text);
// Name lookups and class mask of a parsed entry (before insertion).
void complete_host_entry(host_entry *entry);
