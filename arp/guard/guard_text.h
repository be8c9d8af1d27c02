// Text forms used in the daemon's log lines and traces.
#pragma once

#include <cstdint>
#include <string>

// MAC as six two-digit lower-case hexadecimal bytes separated by ':'.
struct mac_str {
    char s[18];
};
mac_str mac_text(const uint8_t mac[6]);

// IPv4 address (network order) as a dotted quad.
struct ip_str {
    char s[16];
};
ip_str ip_text(uint32_t ip);

// printf into a std::string.
std::string strfmt(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
