// Chained hash tables with a fixed bucket count, used for any element type.
//
// New nodes go to the head of their bucket, so a lookup finds the most
// recently inserted match. Iteration runs bucket 0 to the last, and within a
// bucket from head to tail.  Nodes are handed out from blocks that belong to
// the table and go back all at once when it is cleared.
#pragma once

#include <cstdint>

// Non-zero when element matches key.
typedef int (*hash_cmp)(const void *key, const void *element);
typedef void (*hash_free)(void *element);

struct hash_node {
    hash_node *next;
    void *data;
};

struct hash_node_block;

struct hash_tbl {
    unsigned size;          // bucket count
    unsigned bucketnum;     // iteration: current bucket
    hash_node *member;      // iteration: next node
    hash_node_block *nodes; // newest block of nodes first
    hash_node *table[1];    // `size` bucket heads (allocated past the struct)
};

// A zeroed table of `buckets` buckets; null for 0 buckets or no memory.
hash_tbl *hash_Create(unsigned buckets);
// Shift-and-add code of n bytes: acc = acc * 2 + byte, wrapping.
unsigned hash_Code(const uint8_t *bytes, unsigned n);
// -1 if an element of the bucket matches key (nothing inserted) or no memory.
// A null compare adds the element without looking at the bucket (the
// caller has made its own duplicate check).
int hash_Insert(hash_tbl *table, unsigned code, hash_cmp compare, const void *key, void *element);
void *hash_Find(hash_tbl *table, unsigned code, hash_cmp compare, const void *key);
// Releases every element and node; resets the iteration state.
void hash_Clear(hash_tbl *table, hash_free release);
void *hash_First(hash_tbl *table);
void *hash_Next(hash_tbl *table);
