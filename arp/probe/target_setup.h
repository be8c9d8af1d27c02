// The steps after the options that settle what is probed: the duplicate
// check defaults, the probe mode, the target address or MAC and the text that
// names the target in the banner and the statistics.
#pragma once

#include <cstdint>
#include <cstdio>

#include "arp/probe/probe_hooks.h"
#include "arp/probe/probe_settings.h"

// argv[first_operand..argc) are the operands. Leaves the link-layer context
// open on the interface named so far. Usage goes to out, messages to err.
step_result settle_target(probe_settings &s, int argc, char *const argv[], int first_operand,
                          const probe_hooks &hooks, FILE *out, FILE *err);

// Dotted quad of an address in network byte order.
const char *dotted_quad(uint32_t addr, char buf[16]);
