// An engine for the unit tests whose replies and messages are kept and
// whose clock stands still.
#pragma once

#include "rmp/boot_connections.h"
#include "rmp/test_frames.h"

namespace rmp::testing {

// Messages and replies of the test in progress.
struct Capture : LogCapture {
    static inline std::vector<Bytes> sent;
    static inline bool fail_transmit = false;
    static inline struct timeval clock = {5000, 42};

    static bool transmit(RmpEngine &, const RMPCONN &c)
    {
        if (fail_transmit)
            return false;
        sent.emplace_back(c.rmp, c.rmp + c.rmplen);
        return true;
    }
    static void now(struct timeval *tv) { *tv = clock; }

    static void reset(RmpEngine &eng)
    {
        LogCapture::reset();
        sent.clear();
        fail_transmit = false;
        clock = {5000, 42};
        eng.Transmit = transmit;
        eng.Clock = now;
    }
};

} // namespace rmp::testing
