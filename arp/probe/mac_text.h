// Ethernet address text: parsing, the "is this a MAC?" test applied to a
// target argument, and the colon-separated form printed everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

// Parses "a:b:c:d:e:f", "aabb.ccdd.eeff" or "a-b-c-d-e-f" (hex groups, each
// truncated to its low 8 bits). Returns 0 and fills mac, or -1.
int parse_mac(const char *text, uint8_t mac[6]);

// True when a target argument names a MAC rather than a host or IPv4 address.
bool is_mac_text(const char *text);

// "%.2x:%.2x:%.2x:%.2x:%.2x:%.2x" into buf (at least mac_text_size bytes).
constexpr size_t mac_text_size = 18;
const char *format_mac(const uint8_t mac[6], char *buf);
