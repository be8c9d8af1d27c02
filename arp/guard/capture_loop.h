// The daemon's run time: the work done for every captured frame, the
// capture loop that feeds it, and the ways the process ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "arp/guard/guard_state.h"

// Everything done for one captured frame: the deferred signal work, the
// periodic pair-file check and fake MAC renewal, then the frame read,
// inspected and acted on. Returns GUARD_OK or a fatal code.
int handle_frame_bytes(guard_state &g, const uint8_t *bytes, size_t caplen);

struct pcap_pkthdr;
// The capture callback; `user` is the guard_state. A fatal code, or an
// exception from below (out of memory), is logged and handed to the capture
// loop through g.frame_rc: the frame is dropped and the loop stops.
void handle_frame(unsigned char *user, const struct pcap_pkthdr *h, const unsigned char *bytes) noexcept;

// Captures until a signal or a fatal error ends the process.
[[noreturn]] void run_capture_loop(guard_state &g);

// Ends the process after a fatal code: the exit procedure for
// GUARD_SHUTDOWN, an immediate exit(1) otherwise.
[[noreturn]] void leave(guard_state &g, int rc);

// The exit procedure: frees the tables, closes the handles, removes the pid
// file, closes the log and exits with `status`.
[[noreturn]] void shut_down(guard_state &g, int status);
