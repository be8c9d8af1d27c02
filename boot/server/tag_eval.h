// Evaluation of host-table tags into a host entry.
#pragma once

#include "boot/server/host_entry.h"

// Results of eval_symbol besides 0 (done): -1 is the end of the entry.
enum {
    E_END_OF_ENTRY = -1,
    E_BAD_SYNTAX = -2,
    E_UNKNOWN_SYMBOL = -3,
    E_BAD_IPADDR = -4,
    E_BAD_HWADDR = -5,
    E_BAD_LONGWORD = -6,
    E_BAD_HWATYPE = -7,
    E_BAD_PATHNAME = -8,
    E_BAD_VALUE = -9,
    E_OPEN_QUOTE = -10,
};

// Message text of an eval_symbol error code.
const char *get_errmsg(int code);

// Name of the tag being evaluated (two characters, or "T%d"), for messages.
extern char current_tagname[8];

// Evaluates the tag at *cursor into entry and advances the cursor.
int eval_symbol(const char **cursor, host_entry *entry);

// What a field (from p up to the next colon outside quotes) shows of a
// mistake: a quote left open, or another field after blank space where a
// colon should separate them (its tag, or null).
struct field_faults {
    bool open_quote;
    const char *blank_separated;
};
field_faults scan_field(const char *p);

// Every value the entry lacks and the template has is taken from the template.
void fill_defaults(host_entry *entry, const host_entry *tmpl);
