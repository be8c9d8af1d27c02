#include "ssh/sftp/options.h"

#include <cstdio>

#include "ssh/sftp/request_table.h"

int parse_umask(const char *text, mode_t *mask)
{
    if (text == nullptr || *text == '\0')
        return -1;
    unsigned long value = 0;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '7')
            return -1;
        value = value * 8 + (unsigned long)(*p - '0');
        if (value > 0777)
            return -1;
    }
    *mask = (mode_t)value;
    return 0;
}

void print_request_names(void)
{
    for (const request_handler *h = handlers; h->handler != nullptr; h++)
        printf("%s\n", h->name);
    for (const request_handler *h = extended_handlers; h->handler != nullptr; h++)
        printf("%s\n", h->name);
}
