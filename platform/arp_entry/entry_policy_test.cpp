#include "platform/arp_entry/entry_policy.h"

#include <cstring>
#include <gtest/gtest.h>
#include <linux/neighbour.h>

namespace {

const uint8_t ours[6] = {0x08, 0x00, 0x2b, 0x01, 0x02, 0x03};
const uint8_t theirs[6] = {0x08, 0x00, 0x2b, 0x0a, 0x0b, 0x0c};

nbr_entry held(uint16_t state, const uint8_t *hw, uint8_t flags = 0, uint32_t ext = 0)
{
    nbr_entry e;
    e.exists = true;
    e.state = state;
    e.flags = flags;
    e.ext_flags = ext;
    if (hw != nullptr) {
        std::memcpy(e.hw, hw, 6);
        e.hw_len = 6;
    }
    return e;
}

TEST(EntryPolicy, ExistingEntriesAndTrust)
{
    using c = nbr_choice;
    struct {
        const char *what;
        nbr_entry now;
        c untrusted, trusted;
    } cases[] = {
        {"none", nbr_entry{}, c::create, c::create},
        {"permanent, other", held(NUD_PERMANENT, theirs), c::keep_fixed, c::keep_fixed},
        {"permanent, same", held(NUD_PERMANENT, ours), c::already_set, c::already_set},
        {"no-arp, other", held(NUD_NOARP, theirs), c::keep_fixed, c::keep_fixed},
        {"externally learned", held(NUD_REACHABLE, theirs, NTF_EXT_LEARNED), c::keep_fixed, c::keep_fixed},
        {"managed", held(NUD_REACHABLE, theirs, 0, NTF_EXT_MANAGED), c::keep_fixed, c::keep_fixed},
        {"learned, other", held(NUD_REACHABLE, theirs), c::keep_dynamic, c::replace},
        {"stale, other", held(NUD_STALE, theirs), c::keep_dynamic, c::replace},
        {"learned, same", held(NUD_REACHABLE, ours), c::already_set, c::already_set},
        {"delay, same", held(NUD_DELAY, ours), c::already_set, c::already_set},
        {"failed, no address", held(NUD_FAILED, nullptr), c::keep_dynamic, c::replace},
        {"incomplete", held(NUD_INCOMPLETE, nullptr), c::keep_dynamic, c::replace},
        {"permanent without address", held(NUD_PERMANENT, nullptr), c::keep_fixed, c::keep_fixed},
    };
    for (const auto &k : cases) {
        EXPECT_EQ(nbr_choose(k.now, ours, 6, false), k.untrusted) << k.what;
        EXPECT_EQ(nbr_choose(k.now, ours, 6, true), k.trusted) << k.what;
    }
}

TEST(EntryPolicy, AddressesOfOtherLengthsDiffer)
{
    nbr_entry now = held(NUD_STALE, ours);
    EXPECT_EQ(nbr_choose(now, ours, 5, false), nbr_choice::keep_dynamic);   // a prefix is not the same
    EXPECT_EQ(nbr_choose(held(NUD_STALE, nullptr), ours, 0, false), nbr_choice::keep_dynamic);
}

} // namespace
