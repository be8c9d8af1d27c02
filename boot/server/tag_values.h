// Value parsers of the host-table syntax, working on a cursor into the
// entry text that they advance past what they read.
#pragma once

#include <netinet/in.h>

#include <cstdint>

// The system databases the host table names may refer to: host names to
// their first IPv4 address, and ethers names to a 6-byte Ethernet address.
// Replaced where no resolver may be asked (tests, fuzzing).
struct name_lookups {
    bool (*host)(const char *name, struct in_addr *out);
    bool (*ethers)(const char *name, uint8_t out[6]);
};
extern name_lookups table_lookups;

// A prefixed number: 0x/0X hexadecimal, leading 0 octal (8 and 9 still taken
// as digits), else decimal; stops at the first non-digit.  false, with the
// cursor left where the reading stopped, when there is no digit or the
// number does not fit in 32 bits.
bool get_u_long(const char **cursor, uint32_t *out);

// A text value up to the next colon outside double quotes: quotes toggle and
// are dropped, a backslash takes the next character literally, at most `max`
// characters are kept (the rest of the value is passed over), trailing
// blank space is removed. Writes out[max + 1].
void get_text(const char **cursor, char *out, int max);

// An address: a host name looked up in the host database (logs "can not get
// IP addr for %s" on failure) or 1 to 4 dotted prefixed numbers, each part
// within its range (a byte, and the last one what is left of the 32 bits).
// 0 on success.
int prs_inetaddr(const char **cursor, struct in_addr *out);

// Labels separated by dots, each starting with a letter, of letters, digits,
// '_' and '-', ending with a letter or digit.
bool goodname(const char *name);

// Up to 16 addresses separated by blanks and commas; returns the count.
int get_addresses(const char **cursor, struct in_addr *out, int max);

// Pairs of hexadecimal digits, each pair one byte, optionally separated by
// single dots and each optionally with a 0x prefix, up to max bytes; the
// data ends where the pattern stops. Returns the count.
int get_hex_bytes(const char **cursor, uint8_t *out, int max);

// Exactly `length` bytes of two hexadecimal digits, each optionally preceded
// by one ':' or '.' and a 0x prefix. 0 on success.
int prs_haddr_hex(const char *text, uint8_t *out, int length);
