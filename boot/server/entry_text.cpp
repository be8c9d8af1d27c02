#include "boot/server/entry_text.h"

#include <cctype>

// Skips blank space, newlines and whole comment lines between entries;
// returns the first other character, or EOF.
static int skip_between_entries(FILE *fp)
{
    for (;;) {
        int c = getc(fp);
        if (c == EOF)
            return EOF;
        if (std::isspace(c))
            continue;
        if (c == '#') {
            while ((c = getc(fp)) != EOF && c != '\n')
                ;
            if (c == EOF)
                return EOF;
            continue;
        }
        return c;
    }
}

int read_entry(FILE *fp, char *buffer, size_t size)
{
    const size_t max = size - 1;
    size_t n = 0;
    int c = skip_between_entries(fp);
    if (c == EOF) {
        buffer[0] = '\0';
        return -1;
    }
    while (c != EOF && n < max) {
        switch (c) {
        case '\n':
            goto done;
        case '"':
            buffer[n++] = '"';
            while (n < max) {
                c = getc(fp);
                if (c == EOF)
                    goto done;
                if (c == '\\') {
                    c = getc(fp);
                    if (c == EOF)
                        goto done;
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
                goto done;
            do
                c = getc(fp);
            while (c == ' ' || c == '\t');
            if (c == '\n' || c == EOF)
                goto done;
            if (c == '\\') {
                int next = getc(fp);
                if (next == '\n') {
                    c = skip_between_entries(fp);
                    continue;
                }
                ungetc(next, fp);
            }
            continue; // c is the next character to handle
        case '\\':
            c = getc(fp);
            if (c == EOF)
                goto done;
            buffer[n++] = static_cast<char>(c);
            break;
        default:
            buffer[n++] = static_cast<char>(c);
        }
        c = getc(fp);
    }
    if (c != EOF && n >= max)
        ungetc(c, fp); // a cut entry: the rest of the line comes next
done:
    buffer[n] = '\0';
    return static_cast<int>(n);
}
