#include "boot/server/entry_text.h"

#include <cctype>

// The reader has its stream to itself: characters are taken without
// locking the stream for each one.

// Skips blank space, newlines and whole comment lines between entries;
// returns the first other character, or EOF.
static int skip_between_entries(FILE *fp)
{
    for (;;) {
        int c = getc_unlocked(fp);
        if (c == EOF)
            return EOF;
        if (std::isspace(c))
            continue;
        if (c == '#') {
            while ((c = getc_unlocked(fp)) != EOF && c != '\n')
                ;
            if (c == EOF)
                return EOF;
            continue;
        }
        return c;
    }
}

// Copies the entry that begins with character c into buffer, at most max
// characters, resolving quotes, backslashes and continuation lines; returns
// how many were copied (not terminated).
static size_t copy_entry(FILE *fp, int c, char *buffer, size_t max)
{
    size_t n = 0;
    while (c != EOF && n < max) {
        switch (c) {
        case '\n':
            return n;
        case '"':
            buffer[n++] = '"';
            while (n < max) {
                c = getc_unlocked(fp);
                if (c == EOF)
                    return n;
                if (c == '\\') {
                    c = getc_unlocked(fp);
                    if (c == EOF)
                        return n;
                    buffer[n++] = static_cast<char>(c);
                    continue;
                }
                buffer[n++] = static_cast<char>(c);
                if (c == '"')
                    break;
            }
            break;
        case ':':
            buffer[n++] = ':';
            if (n >= max)
                return n;
            do
                c = getc_unlocked(fp);
            while (c == ' ' || c == '\t');
            if (c == '\n' || c == EOF)
                return n;
            if (c == '\\') {
                int next = getc_unlocked(fp);
                if (next == '\n') {
                    c = skip_between_entries(fp);
                    continue;
                }
                ungetc(next, fp);
            }
            continue; // c is the next character to handle
        case '\\':
            c = getc_unlocked(fp);
            if (c == EOF)
                return n;
            buffer[n++] = static_cast<char>(c);
            break;
        default:
            buffer[n++] = static_cast<char>(c);
        }
        c = getc_unlocked(fp);
    }
    if (c != EOF && n >= max)
        ungetc(c, fp); // a cut entry: the rest of the line comes next
    return n;
}

int read_entry(FILE *fp, char *buffer, size_t size)
{
    int c = skip_between_entries(fp);
    if (c == EOF) {
        buffer[0] = '\0';
        return -1;
    }
    size_t n = copy_entry(fp, c, buffer, size - 1);
    buffer[n] = '\0';
    return static_cast<int>(n);
}
