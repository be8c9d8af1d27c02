// Text forms used in the daemon's log lines and traces, and the reading of
// numbers from the command line and the pair file.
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

// A whole decimal number (digits with an optional '-', nothing else)
// between min and max; *out is set only for `number`.
enum class scan_result { number, not_a_number, out_of_range };
scan_result scan_decimal(const char *text, long long min, long long max, long long *out);
