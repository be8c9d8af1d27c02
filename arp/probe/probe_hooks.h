// What the command-line and target steps need from the link-layer library,
// passed in so that those steps run against fixtures in the unit tests.
#pragma once

#include <cstdint>

#include "arp/probe/probe_settings.h"

struct probe_hooks {
    void *ctx;
    // Opens the link-layer injection context on ifname (null: the library
    // chooses), closing any earlier one. 0, or -1 once the reason has been
    // printed: the run must then end with status 1.
    int (*open_link)(void *ctx, const probe_settings &s, const char *ifname);
    // Name or dotted quad to an address with name look-up; all ones on failure.
    uint32_t (*resolve)(void *ctx, const char *host);
    // The IPv4 address of the context's interface; all ones on failure.
    uint32_t (*own_ipv4)(void *ctx);
};

// How a start-up step ends: go on, or end the process with this status.
enum class step_result { proceed, exit_success, exit_failure };
