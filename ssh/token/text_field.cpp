#include "ssh/token/text_field.h"

void trim_text_field(unsigned char *field, size_t len)
{
    if (len == 0)
        return;
    for (size_t i = len - 1; i > 0; i--) {
        if (i == len - 1 || field[i] == ' ')
            field[i] = '\0';
        else
            break;
    }
}
