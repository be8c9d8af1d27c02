// Carrying out an inspection verdict: the counters, traces and log lines
// of its findings, the offender history, and the counter-replies built and
// written through libnet.
#pragma once

#include <cstdint>

#include "arp/guard/arp_inspect.h"
#include "arp/guard/guard_state.h"

// Acts on the verdict on packet `p`. Returns GUARD_OK, or the fatal code of
// a frame that could not be built (GUARD_EXIT) or written (GUARD_SHUTDOWN).
int act_on_verdict(guard_state &g, const arp_packet &p, const inspect_verdict &v);
