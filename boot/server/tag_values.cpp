#include "boot/server/tag_values.h"

#include "boot/server/table_problems.h"

#include <netdb.h>
#include <netinet/ether.h>
#include <syslog.h>

#include <cctype>
#include <cstdint>
#include <cstring>

bool get_u_long(const char **cursor, uint32_t *out)
{
    const char *p = *cursor;
    uint64_t value = 0;
    bool digits = false, fits = true;
    auto take = [&](uint64_t base, int digit) {
        value = value * base + static_cast<uint64_t>(digit);
        fits = fits && value <= UINT32_MAX;
        if (!fits)
            value = UINT32_MAX;   // no wrap while the rest is read
        digits = true;
    };
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        while (std::isxdigit(static_cast<unsigned char>(*p))) {
            int c = static_cast<unsigned char>(*p++);
            take(16, std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
        }
    } else {
        uint64_t base = *p == '0' ? 8 : 10;
        while (std::isdigit(static_cast<unsigned char>(*p)))
            take(base, *p++ - '0');
    }
    *cursor = p;
    *out = static_cast<uint32_t>(value);
    return digits && fits;
}

void get_text(const char **cursor, char *out, int max)
{
    const char *p = *cursor;
    bool quoted = false;
    int n = 0;
    while (*p && (quoted || *p != ':')) {
        char c = *p++;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c == '\\') {
            if (!*p)
                break;
            c = *p++;
        }
        if (n < max)
            out[n++] = c;
    }
    while (n > 0 && std::isspace(static_cast<unsigned char>(out[n - 1])))
        n--;
    out[n] = '\0';
    *cursor = p;
}

static bool system_host_lookup(const char *name, struct in_addr *out)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res)
        return false;
    *out = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

static bool system_ethers_lookup(const char *name, uint8_t out[6])
{
    struct ether_addr ea;
    if (ether_hostton(name, &ea) != 0)
        return false;
    std::memcpy(out, ea.ether_addr_octet, 6);
    return true;
}

name_lookups table_lookups = {system_host_lookup, system_ethers_lookup};

int prs_inetaddr(const char **cursor, struct in_addr *out)
{
    const char *p = *cursor;
    if (std::isalpha(static_cast<unsigned char>(*p))) {
        char name[80];
        int n = 0;
        while (n < 79 && (std::isalnum(static_cast<unsigned char>(*p)) || *p == '-' ||
                          *p == '.' || *p == '_'))
            name[n++] = *p++;
        name[n] = '\0';
        *cursor = p;
        if (!table_lookups.host(name, out)) {
            table_problem(LOG_ERR, "can not get IP addr for %s", name);
            return -1;
        }
        return 0;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return -1;
    uint32_t parts[4];
    int count = 0;
    for (;;) {
        if (count == 4)
            return -1; // a fifth number
        if (!get_u_long(&p, &parts[count++]))
            return -1;
        if (*p != '.')
            break;
        p++;
    }
    // Every part but the last is a byte; the last fills the bits left.
    for (int i = 0; i < count - 1; i++)
        if (parts[i] > 0xff)
            return -1;
    if (count > 1 && parts[count - 1] > (UINT32_MAX >> (8 * (count - 1))))
        return -1;
    uint32_t value = 0;
    for (int i = 0; i < count - 1; i++)
        value |= parts[i] << (24 - 8 * i);
    value |= parts[count - 1];
    out->s_addr = htonl(value);
    *cursor = p;
    return 0;
}

bool goodname(const char *name)
{
    const char *p = name;
    do {
        if (!std::isalpha(static_cast<unsigned char>(*p)))
            return false;
        char last = *p;
        while (*p && *p != '.') {
            if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_' && *p != '-')
                return false;
            last = *p++;
        }
        if (!std::isalnum(static_cast<unsigned char>(last)))
            return false;
    } while (*p++ == '.');
    return true;
}

int get_addresses(const char **cursor, struct in_addr *out, int max)
{
    int count = 0;
    const char *p = *cursor;
    while (count < max) {
        while (std::isspace(static_cast<unsigned char>(*p)) || *p == ',')
            p++;
        if (!*p)
            break;
        const char *item = p;
        if (prs_inetaddr(&p, &out[count]) < 0) {
            p = item;
            break;
        }
        count++;
    }
    *cursor = p;
    return count;
}

static int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int get_hex_bytes(const char **cursor, uint8_t *out, int max)
{
    const char *p = *cursor;
    int n = 0;
    while (n < max) {
        const char *q = p;
        if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && hex_value(q[2]) >= 0 && hex_value(q[3]) >= 0)
            q += 2;
        if (hex_value(q[0]) < 0 || hex_value(q[1]) < 0)
            break;
        out[n++] = static_cast<uint8_t>(hex_value(q[0]) * 16 + hex_value(q[1]));
        p = q + 2;
        if (*p == '.')
            p++;
    }
    *cursor = p;
    return n;
}

int prs_haddr_hex(const char *p, uint8_t *out, int length)
{
    for (int i = 0; i < length; i++) {
        if (*p == ':' || *p == '.')
            p++;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
            p += 2;
        int hi = hex_value(p[0]);
        int lo = hi < 0 ? -1 : hex_value(p[1]);
        if (hi < 0 || lo < 0)
            return -1;
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
        p += 2;
    }
    return 0;
}
