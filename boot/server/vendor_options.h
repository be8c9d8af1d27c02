// The vendor area of a reply, in RFC 1048 tagged-option form or the fixed
// CMU layout, built from the host entry that answers.
#pragma once

#include "boot/server/host_entry.h"

#include <cstdint>

constexpr int cmu_area_size = 64;

// Writes the RFC 1048 area into `space` bytes at vend (at least 64);
// file_size is the boot file's size in bytes for an automatic boot size.
void fill_rfc1048_area(const host_entry *entry, uint8_t *vend, int space, long file_size);
// Options 5 to 21 of the reply order (from the time offset to the generic
// options) into room bytes at dest; returns the bytes written.
int add_rfc1048_options(const host_entry *entry, uint8_t *dest, int room);
// One address-list option at *position (advanced); returns how many of the
// list's addresses did not fit. *room is decreased by what was written.
int put_addr_list_option(uint8_t tag, const addr_list *list, uint8_t **position, int *room);
// The 64-byte CMU layout.
void fill_cmu_area(const host_entry *entry, uint8_t *vend);
