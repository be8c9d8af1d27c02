// Choice of the interface to serve when none is named.
#pragma once

#include <cstddef>
#include <net/if.h>
#include <string>
#include <vector>

namespace rmp {

constexpr int RMP_MAXUNIT = 666;   // interfaces with this unit number or above are passed over

struct IntfCandidate {
    std::string name;
    unsigned int flags;   // IFF_*
};

// Unit number of an interface name: the number starting at its first
// decimal digit; -1 if the name has no digit.
long IntfUnit(const std::string &name);

// Index of the interface to use: up, not loopback, with the smallest unit
// number below RMP_MAXUNIT, the first one on equal numbers; -1 if none.
int PickIntf(const std::vector<IntfCandidate> &list);

// The chosen interface's name, or "" with the reason (already formatted,
// system error text included) in *reason.
std::string BpfGetIntfName(std::string *reason);

} // namespace rmp
