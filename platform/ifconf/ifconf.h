// Interface list as the SIOCGIFCONF ioctl returns it.
//
// The list is a run of records, each an interface name followed by its
// socket address.  On Linux every record is a whole `struct ifreq` and only
// IPv4 addresses are listed; the walk below steps by that real size rather
// than by a length byte inside the socket address (Linux has none).
#pragma once

#include <cstddef>
#include <net/if.h>
#include <netinet/in.h>

// Fill `buf` (of `size` bytes, aligned for struct ifreq) with the list.
// Returns the number of bytes used (0 when there is no interface), or -1
// with errno set.  Only as many records as fit in `size` are returned.
int ifconf_read(void *buf, int size);

// One record of the list.
struct ifconf_record {
    const char *name;               // not necessarily NUL-terminated
    size_t name_len;                // at most IFNAMSIZ
    const struct sockaddr *addr;
};

// Step through the records of a list of `len` bytes.  `offset` starts at 0
// and is advanced past each record returned; returns 0 when no further whole
// record fits.  Records are read only within the `len` bytes given.
int ifconf_next(const void *buf, size_t len, size_t *offset, struct ifconf_record *rec);

// Size in bytes of one record of the list on this platform.
constexpr size_t ifconf_record_size = sizeof(struct ifreq);
