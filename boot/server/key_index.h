// An index kept beside a chained hash table: it finds the elements of one
// key in constant expected time whatever the table's size, while the
// table's own bucket lists keep the order every walk of the table sees.
//
// Open addressing with linear probing over a power-of-two array that is
// kept at most 70% full.  Several elements may share a key; a look-up
// returns the matching element added last, as the head of a bucket would.
#pragma once

#include "boot/server/hash_table.h"

#include <cstddef>
#include <cstdint>

struct key_index_slot {
    uint32_t hash;       // of the element's key
    uint32_t order;      // insertion number: the largest is the newest
    void *element;       // null: the slot is free
};

struct key_index {
    key_index_slot *slots = nullptr;
    uint32_t mask = 0;          // slot count - 1
    uint32_t used = 0;          // slots holding an element
    uint32_t next_order = 0;
};

// A well-mixed hash of n key bytes (not the table's shift-and-add code,
// which keeps keys that differ in their last bytes close together).
uint32_t key_hash(const uint8_t *bytes, size_t n);

// Adds an element under its key's hash; -1 (nothing added) when the array
// cannot grow.
int key_index_add(key_index *index, uint32_t hash, void *element);
// The newest element under hash that match(key, element) accepts, or null.
void *key_index_find(const key_index *index, uint32_t hash, hash_cmp match, const void *key);
// Starts loading the slot where hash begins, so that several look-ups can
// wait for memory at the same time.
void key_index_prefetch(const key_index *index, uint32_t hash);
// Once that slot has had time to arrive: starts loading the first `bytes`
// of each element stored under hash.
void key_index_prefetch_elements(const key_index *index, uint32_t hash, size_t bytes);
// Forgets every element, handing each to release when there is one; keeps
// the array.
void key_index_clear(key_index *index, hash_free release = nullptr);
