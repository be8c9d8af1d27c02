#include "arp/probe/mac_text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

int parse_mac(const char *text, uint8_t mac[6])
{
    unsigned int v[6];
    if (std::sscanf(text, "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6 &&
        std::sscanf(text, "%2x%x.%2x%x.%2x%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6 &&
        std::sscanf(text, "%x-%x-%x-%x-%x-%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
        return -1;
    for (int i = 0; i < 6; i++)
        mac[i] = static_cast<uint8_t>(v[i] & 0xff);
    return 0;
}

// Every character at a position p with p % group == group - 1 is sep, every
// other one a hexadecimal digit.
static bool grouped_hex(const char *text, size_t len, size_t group, char sep)
{
    if (std::strlen(text) != len)
        return false;
    for (size_t p = 0; p < len; p++) {
        bool at_sep = p % group == group - 1;
        if (at_sep ? text[p] != sep : !std::isxdigit(static_cast<unsigned char>(text[p])))
            return false;
    }
    return true;
}

bool is_mac_text(const char *text)
{
    if (grouped_hex(text, 14, 5, '.'))
        return true;
    if (grouped_hex(text, 17, 3, '-'))
        return true;
    return std::strchr(text, ':') != nullptr;
}

const char *format_mac(const uint8_t mac[6], char *buf)
{
    std::snprintf(buf, mac_text_size, "%.2x:%.2x:%.2x:%.2x:%.2x:%.2x",
                  mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return buf;
}
