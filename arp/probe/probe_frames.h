// Sending one probe: the ARP probe of IP probe mode or the ICMP echo request
// of MAC probe mode, built once and rewritten in place through the packet
// tags on every later send.
#pragma once

#include <cstdint>
#include <cstdio>

#include "arp/probe/probe_state.h"

// Sends probe number index (counted in sent_count even when writing fails;
// failures print why and ask the run to stop).
void send_probe(probe_state &st, uint32_t index, FILE *out, FILE *err);
