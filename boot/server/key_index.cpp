#include "boot/server/key_index.h"

#include <cstdlib>
#include <cstring>

constexpr uint32_t first_slot_count = 64;
constexpr uint32_t fill_tenths = 7;          // grow beyond 70% full
constexpr uintptr_t cache_line = 64;

uint32_t key_hash(const uint8_t *bytes, size_t n)
{
    uint32_t h = 2166136261u;                // FNV-1a
    for (size_t i = 0; i < n; i++)
        h = (h ^ bytes[i]) * 16777619u;
    h ^= h >> 16;                            // final avalanche
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

static void put(key_index_slot *slots, uint32_t mask, const key_index_slot &s)
{
    uint32_t i = s.hash & mask;
    while (slots[i].element)
        i = (i + 1) & mask;
    slots[i] = s;
}

static int grow(key_index *index)
{
    uint32_t count = index->slots ? (index->mask + 1) * 2 : first_slot_count;
    auto *slots = static_cast<key_index_slot *>(std::calloc(count, sizeof(key_index_slot)));
    if (!slots)
        return -1;
    if (index->slots) {
        for (uint32_t i = 0; i <= index->mask; i++)
            if (index->slots[i].element)
                put(slots, count - 1, index->slots[i]);
        std::free(index->slots);
    }
    index->slots = slots;
    index->mask = count - 1;
    return 0;
}

int key_index_add(key_index *index, uint32_t hash, void *element)
{
    if (!index->slots || uint64_t{index->used + 1} * 10 > uint64_t{index->mask + 1} * fill_tenths)
        if (grow(index) < 0)
            return -1;
    put(index->slots, index->mask, {hash, index->next_order++, element});
    index->used++;
    return 0;
}

void *key_index_find(const key_index *index, uint32_t hash, hash_cmp match, const void *key)
{
    if (!index->slots)
        return nullptr;
    const key_index_slot *newest = nullptr;
    for (uint32_t i = hash & index->mask; index->slots[i].element; i = (i + 1) & index->mask) {
        const key_index_slot &s = index->slots[i];
        if (s.hash == hash && (!newest || s.order > newest->order) && match(key, s.element))
            newest = &s;
    }
    return newest ? newest->element : nullptr;
}

void key_index_prefetch(const key_index *index, uint32_t hash)
{
    if (index->slots)
        __builtin_prefetch(&index->slots[hash & index->mask]);
}

void key_index_prefetch_elements(const key_index *index, uint32_t hash, size_t bytes)
{
    if (!index->slots)
        return;
    for (uint32_t i = hash & index->mask; index->slots[i].element; i = (i + 1) & index->mask) {
        if (index->slots[i].hash != hash)
            continue;
        auto first = reinterpret_cast<uintptr_t>(index->slots[i].element);
        for (uintptr_t line = first & ~(cache_line - 1); line < first + bytes; line += cache_line)
            __builtin_prefetch(reinterpret_cast<const void *>(line));
    }
}

void key_index_clear(key_index *index, hash_free release)
{
    if (index->slots && release)
        for (uint32_t i = 0; i <= index->mask; i++)
            if (index->slots[i].element)
                release(index->slots[i].element);
    if (index->slots)
        std::memset(index->slots, 0, (size_t{index->mask} + 1) * sizeof(key_index_slot));
    index->used = 0;
    index->next_order = 0;
}
