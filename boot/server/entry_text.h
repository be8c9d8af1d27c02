// Reading the text of one host-table entry: comments and blank space between
// entries are skipped, continuation lines are joined, quoting and
// backslashes are resolved as the host-table syntax defines.
#pragma once

#include <cstddef>
#include <cstdio>

constexpr size_t entry_buffer_size = 2048;   // at most 2047 characters an entry

// Blank space as isspace sees it in the C locale, without a call per
// character.
constexpr bool is_blank(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Where the reader stands in its file, so that an entry's problems can name
// the line it begins on.
struct entry_position {
    int next_line = 1;   // line of the next character to be read
    int line = 0;        // line on which the entry last read begins
};

// Reads the next entry into buffer (NUL-terminated, cut at size - 1
// characters; the rest of the line then starts the next entry). Returns its
// length, or -1 at the end of the file with no entry started.  A quoted
// part still open at the end of its line ends the entry there, with the
// quote left open in the text (the line after it begins a new entry).
int read_entry(FILE *fp, char *buffer, size_t size, entry_position *where = nullptr);
