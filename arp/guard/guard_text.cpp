#include "arp/guard/guard_text.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

mac_str mac_text(const uint8_t mac[6])
{
    mac_str out;
    std::snprintf(out.s, sizeof out.s, "%02x:%02x:%02x:%02x:%02x:%02x",
                  mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return out;
}

ip_str ip_text(uint32_t ip)
{
    const auto *b = reinterpret_cast<const uint8_t *>(&ip);
    ip_str out;
    std::snprintf(out.s, sizeof out.s, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return out;
}

std::string strfmt(const char *fmt, ...)
{
    char small[256];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0)
        return {};
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    big.resize(static_cast<size_t>(n));
    return big;
}

scan_result scan_decimal(const char *text, long long min, long long max, long long *out)
{
    const char *digits = text[0] == '-' ? text + 1 : text;
    if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits))
        return scan_result::not_a_number;
    errno = 0;
    long long value = std::strtoll(text, nullptr, 10);
    if (errno == ERANGE || value < min || value > max)
        return scan_result::out_of_range;
    *out = value;
    return scan_result::number;
}
