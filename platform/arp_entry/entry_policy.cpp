#include "platform/arp_entry/entry_policy.h"

#include <cstring>
#include <linux/neighbour.h>

bool nbr_fixed(const nbr_entry &e)
{
    return (e.state & (NUD_PERMANENT | NUD_NOARP)) != 0 || (e.flags & NTF_EXT_LEARNED) != 0 ||
           (e.ext_flags & NTF_EXT_MANAGED) != 0;
}

nbr_choice nbr_choose(const nbr_entry &now, const uint8_t *hw, int len, bool trusted)
{
    if (!now.exists)
        return nbr_choice::create;
    // The kernel reports an address only for an entry it can send through.
    if (len > 0 && now.hw_len == len && std::memcmp(now.hw, hw, static_cast<size_t>(len)) == 0)
        return nbr_choice::already_set;
    if (nbr_fixed(now))
        return nbr_choice::keep_fixed;
    return trusted ? nbr_choice::replace : nbr_choice::keep_dynamic;
}
