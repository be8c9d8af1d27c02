// The in-memory form of one host-table entry and the reference-counted
// values that entries share (an entry and its template hold the same block).
#pragma once

#include <netinet/in.h>

#include <cstdint>

constexpr int shared_text_max = 79;   // characters of a text value

struct shared_text {
    uint32_t linkcount;
    char text[1];                     // NUL-terminated, allocated to fit
};

struct addr_list {
    uint32_t linkcount;
    uint32_t addrcount;
    struct in_addr addr[1];           // addrcount addresses, network order
};

struct shared_bytes {
    uint32_t linkcount;
    uint32_t length;
    uint8_t data[1];                  // RFC 1048 options: tag, length, data...
};

// New values with a count of 1 (exit on allocation failure); null bytes
// leave the new block zeroed for the caller to fill.
shared_text *new_shared_text(const char *text);
addr_list *new_addr_list(const struct in_addr *addrs, uint32_t count);
shared_bytes *new_shared_bytes(const uint8_t *bytes, uint32_t length);

// Another owner: adds one reference and returns the value.
template <typename T> T *share(T *value)
{
    value->linkcount++;
    return value;
}
// An owner lets go: the value is freed with its last reference. Null is ignored.
void release(shared_text *value);
void release(addr_list *value);
void release(shared_bytes *value);

// Which fields of a host entry are present: bit numbers of host_entry::flags.
// A reference field is non-null exactly when its flag is set.
enum host_flag : unsigned {
    F_BOOTFILE,        // bf
    F_BOOTSERVER,      // sa
    F_BOOTSIZE,        // bs
    F_BOOTSIZE_AUTO,   // bs=auto
    F_COOKIE_SERVER,   // cs
    F_DOMAIN_SERVER,   // ds
    F_GATEWAY,         // gw
    F_GENERIC,         // Tn
    F_HADDR,           // ha
    F_HOMEDIR,         // hd
    F_HTYPE,           // ht
    F_IMPRESS_SERVER,  // im
    F_IADDR,           // ip
    F_LOG_SERVER,      // lg
    F_LPR_SERVER,      // lp
    F_NAME_SERVER,     // ns
    F_NAME_SWITCH,     // hn
    F_RLP_SERVER,      // rl
    F_SEND_NAME,       // hn
    F_SUBNET_MASK,     // sm
    F_TFTPDIR,         // td
    F_TIME_OFFSET,     // to
    F_TIME_SERVER,     // ts
    F_DUMP_FILE,       // df
    F_DOMAIN_NAME,     // dn
    F_SWAP_SERVER,     // sw
    F_ROOT_PATH,       // rp
    F_EXTEN_FILE,      // ef
    F_REPLY_ADDR,      // ra
    F_NIS_DOMAIN,      // yd
    F_NIS_SERVER,      // ys
    F_NTP_SERVER,      // nt
    F_MSG_SIZE,        // ms
    F_MIN_WAIT,        // mw
    F_VM_COOKIE,       // vm
    host_flag_count    // 35
};

constexpr int hw_addr_max = 8;

struct host_entry {
    uint32_t linkcount;            // hash tables holding the entry
    uint64_t flags;                // bit n set: flag n of host_flag present
    addr_list *cookie_server, *domain_server, *gateway, *impress_server, *log_server,
        *lpr_server, *name_server, *rlp_server, *time_server, *nis_server, *ntp_server;
    shared_text *bootfile, *hostname, *domain_name, *homedir, *tftpdir, *dump_file,
        *exten_file, *root_path, *nis_domain;
    shared_bytes *generic;
    uint8_t vendor_magic[4];
    uint8_t hw_type;
    uint8_t hw_addr[hw_addr_max];
    int32_t time_offset;
    uint32_t bootfile_size;        // 512-octet blocks
    uint32_t message_size;
    uint32_t min_wait;
    struct in_addr boot_server, ip_addr, swap_server, reply_address, subnet_mask;
};

inline bool has(const host_entry *e, host_flag f)
{
    return (e->flags >> f) & 1;
}

inline void set_flag(host_entry *e, host_flag f, bool on)
{
    e->flags = on ? e->flags | (uint64_t{1} << f) : e->flags & ~(uint64_t{1} << f);
}

// Both host-name flags: the name is sent and dumped only with both set.
inline bool sends_name(const host_entry *e)
{
    return has(e, F_NAME_SWITCH) && has(e, F_SEND_NAME);
}

// Logs "malloc() failure -- exiting" and ends the process with status 1.
[[noreturn]] void allocation_failure();

// A zeroed entry (exit on allocation failure).
host_entry *new_host_entry();
// Releases every shared value the entry holds and frees it (no count check).
void destroy_host_entry(host_entry *entry);
