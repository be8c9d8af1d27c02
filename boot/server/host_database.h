// The host database: every entry of the host table, indexed by hardware
// address, IP address and name in three 257-bucket hash tables.  Beside
// each table an index (key_index.h) makes insertion with its duplicate
// check and the look-ups independent of the table's size; the bucket lists
// keep the order in which the dump walks the entries.
#pragma once

#include "boot/server/hash_table.h"
#include "boot/server/host_entry.h"

#include <cstdio>
#include <ctime>

constexpr unsigned host_table_buckets = 257;

extern hash_tbl *hw_table;
extern hash_tbl *ip_table;
extern hash_tbl *name_table;

// Creates the three tables (fatal: "Unable to allocate hash tables.").
void init_host_tables();
void clear_host_tables();
// Drops one table's reference; the entry and its values go with the last.
void free_host(void *entry);
// Inserts an entry whose linkcount is 0; -1 when its hardware address is a
// duplicate (the entry is then freed).
int insert_host(host_entry *entry);

// Address length of a hardware type, 0 for types outside the table.
int hwtype_length(unsigned type);

// Borrowed pointers, valid until the next re-read of the host table.
host_entry *find_host_by_hwaddr(unsigned type, const uint8_t *address);
host_entry *find_host_by_ip(struct in_addr address);
host_entry *find_host_by_name(const char *name);
// Several look-ups by hardware address wait for memory together: the first
// call starts loading the index slot, the second, made once that has had
// time to arrive, the entries it leads to.
void prefetch_hwaddr_slot(unsigned type, const uint8_t *address);
void prefetch_hwaddr_entry(unsigned type, const uint8_t *address);

// Writes the whole database in host-table syntax to path (fatal when the
// file cannot be opened) and logs the count.
void dump_host_table(const char *path);
// The dump itself, to an open stream; returns the number of entries.
int write_host_dump(FILE *fp, const char *path, time_t now);
