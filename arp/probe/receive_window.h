// The receive window after each probe: wait the full wait time on the
// capture descriptor, handing every frame to the reply handler of the mode.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "arp/probe/probe_state.h"

// now + wait_us, normalised (0 <= tv_nsec < 1e9).
timespec window_deadline(const timespec &now, uint32_t wait_us);

// What is left of a window at now. A clock past the deadline, or one stepped
// back so that more than the whole wait seems left, gives 1 ns and marks the
// pass as the last.
timespec window_remaining(const timespec &deadline, const timespec &now, uint32_t wait_us,
                          bool *last_pass);

// One window over st.capture (non-blocking, filtered for the mode).
void run_receive_window(probe_state &st, FILE *out, FILE *err);

// The libpcap callback: user is the probe_state.
void capture_callback(u_char *user, const pcap_pkthdr *header, const u_char *bytes) noexcept;
