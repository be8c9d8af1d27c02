// The process-global state of one linkprobe run: the settings record, the
// run state beside it, and the two handles that live until exit.
#pragma once

#include <cstdio>
#include <ctime>

#include "arp/probe/probe_settings.h"
#include "platform/owners/owners.h"

struct probe_state {
    probe_settings settings;
    probe_run run;
    libnet_owner link;      // frame injection, re-opened as the options ask
    pcap_owner capture;     // the capture handle with its filter
};

// Reads the monotonic clock into *t. On failure prints why, asks the run to
// stop and returns -1.
int monotonic_now(probe_settings &s, timespec *t, FILE *err);
