// The two reply handlers: which captured frames count as replies to the
// probes, and what an accepted reply does to the run state. Pure functions
// over the captured bytes, called from the capture callback.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "arp/probe/probe_settings.h"

struct captured_frame {
    const uint8_t *bytes;
    uint32_t captured_length;  // bytes available (at most the snapshot length)
    uint32_t wire_length;
    timespec arrival;          // monotonic time the frame was handed to us
};

// IP probe: an ARP reply from the target address. True when accepted.
bool handle_arp_reply(probe_settings &s, probe_run &r, const captured_frame &f, FILE *out);

// MAC probe: an ICMP echo reply addressed to our MAC. True when accepted.
bool handle_icmp_reply(probe_settings &s, probe_run &r, const captured_frame &f, FILE *out);

// Seconds from a to b.
double seconds_between(const timespec &a, const timespec &b);
