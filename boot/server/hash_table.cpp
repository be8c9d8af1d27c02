#include "boot/server/hash_table.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

constexpr unsigned nodes_per_block = 512;

struct hash_node_block {
    hash_node_block *older;
    unsigned used;                      // nodes handed out from this block
    hash_node node[nodes_per_block];
};

hash_tbl *hash_Create(unsigned buckets)
{
    if (buckets == 0)
        return nullptr;
    size_t bytes = offsetof(hash_tbl, table) + buckets * sizeof(hash_node *);
    auto *table = static_cast<hash_tbl *>(std::calloc(1, bytes));
    if (table)
        table->size = buckets;
    return table;
}

unsigned hash_Code(const uint8_t *bytes, unsigned n)
{
    uint32_t acc = 0;
    for (unsigned i = 0; i < n; i++)
        acc = acc * 2 + bytes[i];
    return acc;
}

static hash_node **bucket_of(hash_tbl *table, unsigned code)
{
    return &table->table[code % table->size];
}

int hash_Insert(hash_tbl *table, unsigned code, hash_cmp compare, const void *key, void *element)
{
    hash_node **head = bucket_of(table, code);
    if (compare)
        for (hash_node *n = *head; n; n = n->next)
            if (compare(key, n->data))
                return -1;
    hash_node_block *block = table->nodes;
    if (!block || block->used == nodes_per_block) {
        block = static_cast<hash_node_block *>(std::malloc(sizeof(hash_node_block)));
        if (!block)
            return -1;
        block->older = table->nodes;
        block->used = 0;
        table->nodes = block;
    }
    hash_node *node = &block->node[block->used++];
    node->data = element;
    node->next = *head;
    *head = node;
    return 0;
}

void *hash_Find(hash_tbl *table, unsigned code, hash_cmp compare, const void *key)
{
    for (hash_node *n = *bucket_of(table, code); n; n = n->next)
        if (compare(key, n->data))
            return n->data;
    return nullptr;
}

void hash_Clear(hash_tbl *table, hash_free release)
{
    // Every node in use is in a block: walking the blocks reaches each
    // element once, in memory order rather than along the chains.
    while (hash_node_block *block = table->nodes) {
        for (unsigned i = 0; i < block->used; i++)
            release(block->node[i].data);
        table->nodes = block->older;
        std::free(block);
    }
    std::memset(table->table, 0, table->size * sizeof(hash_node *));
    table->bucketnum = 0;
    table->member = nullptr;
}

// The first node at or after bucket `from`, with the iteration state set
// past it; null (and the state reset) when there is none.
static void *iterate_from(hash_tbl *table, unsigned from)
{
    for (unsigned b = from; b < table->size; b++) {
        if (table->table[b]) {
            hash_node *n = table->table[b];
            table->bucketnum = b;
            table->member = n->next;
            return n->data;
        }
    }
    table->bucketnum = 0;
    table->member = nullptr;
    return nullptr;
}

void *hash_First(hash_tbl *table)
{
    return iterate_from(table, 0);
}

void *hash_Next(hash_tbl *table)
{
    if (hash_node *n = table->member) {
        table->member = n->next;
        return n->data;
    }
    return iterate_from(table, table->bucketnum + 1);
}
