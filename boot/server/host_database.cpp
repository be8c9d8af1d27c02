#include "boot/server/host_database.h"

#include "boot/common/boot_log.h"
#include "boot/common/hwaddr.h"
#include "boot/server/key_index.h"
#include "boot/server/table_problems.h"

#include <syslog.h>

#include <cstdlib>
#include <cstring>

hash_tbl *hw_table;
hash_tbl *ip_table;
hash_tbl *name_table;

// Beside each table, the index that finds its keys (the tables' bucket
// lists are walked only by the dump and by hash_Clear).
static key_index hw_index, ip_index, name_index;

int hwtype_length(unsigned type)
{
    return type < hwtype_count ? hwtype_table[type].hlen : 0;
}

void init_host_tables()
{
    hw_table = hash_Create(host_table_buckets);
    ip_table = hash_Create(host_table_buckets);
    name_table = hash_Create(host_table_buckets);
    if (!hw_table || !ip_table || !name_table) {
        log_msg(LOG_ERR, "Unable to allocate hash tables.");
        std::exit(1);
    }
}

void clear_host_tables()
{
    hash_Clear(hw_table, free_host);
    hash_Clear(ip_table, free_host);
    hash_Clear(name_table, free_host);
    key_index_clear(&hw_index);
    key_index_clear(&ip_index);
    key_index_clear(&name_index);
}

void free_host(void *element)
{
    auto *entry = static_cast<host_entry *>(element);
    if (!entry)
        return;
    if (entry->linkcount == 0)
        std::abort(); // a table let go of an entry it did not hold
    if (--entry->linkcount == 0)
        destroy_host_entry(entry);
}

// Lookup key of the hardware table.
struct hw_key {
    unsigned type;
    const uint8_t *address;
};

static int hw_lookup_match(const void *key, const void *element)
{
    auto *k = static_cast<const hw_key *>(key);
    auto *e = static_cast<const host_entry *>(element);
    return e->hw_type == k->type &&
           std::memcmp(e->hw_addr, k->address, hwtype_length(k->type)) == 0;
}

// Insertion: one hardware address may appear once per subnet.
static int hw_insert_match(const void *key, const void *element)
{
    auto *a = static_cast<const host_entry *>(key);
    auto *b = static_cast<const host_entry *>(element);
    if (a->hw_type != b->hw_type ||
        std::memcmp(a->hw_addr, b->hw_addr, hwtype_length(a->hw_type)) != 0)
        return 0;
    bool same_mask = a->subnet_mask.s_addr == b->subnet_mask.s_addr;
    bool other_net = (a->subnet_mask.s_addr & (a->ip_addr.s_addr ^ b->ip_addr.s_addr)) != 0;
    return !(same_mask && other_net);
}

static int ip_match(const void *key, const void *element)
{
    return static_cast<const host_entry *>(element)->ip_addr.s_addr ==
           static_cast<const in_addr *>(key)->s_addr;
}

static int name_match(const void *key, const void *element)
{
    return std::strcmp(static_cast<const host_entry *>(element)->hostname->text,
                       static_cast<const char *>(key)) == 0;
}

static unsigned name_code(const char *name)
{
    return hash_Code(reinterpret_cast<const uint8_t *>(name), std::strlen(name));
}

static unsigned ip_code(const in_addr &a)
{
    return hash_Code(reinterpret_cast<const uint8_t *>(&a.s_addr), 4);
}

// Index hashes: the hardware type and its address bytes, the four address
// bytes, the name's characters.
static uint32_t hw_hash(unsigned type, const uint8_t *address)
{
    uint8_t key[1 + hw_addr_max];
    int len = hwtype_length(type);
    key[0] = static_cast<uint8_t>(type);
    std::memcpy(key + 1, address, len);
    return key_hash(key, 1 + len);
}

static uint32_t ip_hash(const in_addr &a)
{
    return key_hash(reinterpret_cast<const uint8_t *>(&a.s_addr), 4);
}

static uint32_t name_hash(const char *name)
{
    return key_hash(reinterpret_cast<const uint8_t *>(name), std::strlen(name));
}

// The element goes to the head of its bucket (the duplicate check, where
// there is one, has been made on the index) and into the index; -1 when no
// node can be allocated.
static int add_to(hash_tbl *table, key_index *index, unsigned code, uint32_t hash, host_entry *e)
{
    if (hash_Insert(table, code, nullptr, nullptr, e) < 0)
        return -1;
    if (key_index_add(index, hash, e) < 0)
        allocation_failure();
    return 0;
}

int insert_host(host_entry *e)
{
    bool by_hw = has(e, F_HTYPE) && has(e, F_HADDR);
    uint32_t hw = by_hw ? hw_hash(e->hw_type, e->hw_addr) : 0;
    uint32_t ip = ip_hash(e->ip_addr);
    uint32_t name = name_hash(e->hostname->text);
    // The three slots are far apart in memory: wait for them together.
    if (by_hw)
        key_index_prefetch(&hw_index, hw);
    key_index_prefetch(&ip_index, ip);
    key_index_prefetch(&name_index, name);

    if (by_hw) {
        e->linkcount++;
        int len = hwtype_length(e->hw_type);
        if (key_index_find(&hw_index, hw, hw_insert_match, e) ||
            add_to(hw_table, &hw_index, hash_Code(e->hw_addr, len), hw, e) < 0) {
            table_problem(LOG_NOTICE, "duplicate %s address: %s", hwtype_table[e->hw_type].name,
                          hwaddr_text(e->hw_addr, len));
            free_host(e);
            return -1;
        }
    }
    if (has(e, F_IADDR)) {
        if (add_to(ip_table, &ip_index, ip_code(e->ip_addr), ip, e) < 0)
            log_msg(LOG_ERR, "hash_Insert() failed on IP address insertion");
        else
            e->linkcount++;
    }
    if (add_to(name_table, &name_index, name_code(e->hostname->text), name, e) < 0)
        log_msg(LOG_ERR, "hash_Insert() failed on insertion of hostname: \"%s\"", e->hostname->text);
    else
        e->linkcount++;
    return 0;
}

host_entry *find_host_by_hwaddr(unsigned type, const uint8_t *address)
{
    hw_key key{type, address};
    return static_cast<host_entry *>(
        key_index_find(&hw_index, hw_hash(type, address), hw_lookup_match, &key));
}

void prefetch_hwaddr_slot(unsigned type, const uint8_t *address)
{
    key_index_prefetch(&hw_index, hw_hash(type, address));
}

void prefetch_hwaddr_entry(unsigned type, const uint8_t *address)
{
    key_index_prefetch_elements(&hw_index, hw_hash(type, address), sizeof(host_entry));
}

host_entry *find_host_by_ip(struct in_addr address)
{
    return static_cast<host_entry *>(key_index_find(&ip_index, ip_hash(address), ip_match, &address));
}

host_entry *find_host_by_name(const char *name)
{
    return static_cast<host_entry *>(key_index_find(&name_index, name_hash(name), name_match, name));
}
