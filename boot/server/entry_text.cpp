#include "boot/server/entry_text.h"

namespace {

// The file and the line the reader is on.  The reader has its stream to
// itself: characters are taken without locking the stream for each one.
struct entry_source {
    FILE *fp;
    entry_position &where;

    int get()
    {
        int c = getc_unlocked(fp);
        if (c == '\n')
            where.next_line++;
        return c;
    }
    void unget(int c)
    {
        if (c == '\n')
            where.next_line--;
        ungetc(c, fp);
    }
};

// Skips blank space, newlines and whole comment lines between entries;
// returns the first other character, or EOF.
int skip_between_entries(entry_source &in)
{
    for (;;) {
        int c = in.get();
        if (c == EOF)
            return EOF;
        if (is_blank(c))
            continue;
        if (c == '#') {
            while ((c = in.get()) != EOF && c != '\n')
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
size_t copy_entry(entry_source &in, int c, char *buffer, size_t max)
{
    size_t n = 0;
    while (c != EOF && n < max) {
        switch (c) {
        case '\n':
            return n;
        case '"':
            buffer[n++] = '"';
            while (n < max) {
                c = in.get();
                if (c == EOF || c == '\n')
                    return n;   // the quote is never closed on its line
                if (c == '\\') {
                    c = in.get();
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
                c = in.get();
            while (c == ' ' || c == '\t');
            if (c == '\n' || c == EOF)
                return n;
            if (c == '\\') {
                int next = in.get();
                if (next == '\n') {
                    c = skip_between_entries(in);
                    continue;
                }
                in.unget(next);
            }
            continue; // c is the next character to handle
        case '\\':
            c = in.get();
            if (c == EOF)
                return n;
            buffer[n++] = static_cast<char>(c);
            break;
        default:
            buffer[n++] = static_cast<char>(c);
        }
        c = in.get();
    }
    if (c != EOF && n >= max)
        in.unget(c); // a cut entry: the rest of the line comes next
    return n;
}

} // namespace

int read_entry(FILE *fp, char *buffer, size_t size, entry_position *where)
{
    entry_position unused;
    entry_source in{fp, where ? *where : unused};
    int c = skip_between_entries(in);
    if (c == EOF) {
        buffer[0] = '\0';
        return -1;
    }
    in.where.line = in.where.next_line;
    size_t n = copy_entry(in, c, buffer, size - 1);
    buffer[n] = '\0';
    return static_cast<int>(n);
}
