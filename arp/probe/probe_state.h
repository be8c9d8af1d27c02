// The process-global state of one linkprobe run: the settings record, the
// run state beside it, and the two handles that live until exit.
#pragma once

#include <libnet.h>
#include <pcap/pcap.h>

#include <memory>

#include "arp/probe/probe_settings.h"

struct libnet_closer {
    void operator()(libnet_t *l) const { libnet_destroy(l); }
};
struct pcap_closer {
    void operator()(pcap_t *p) const { pcap_close(p); }
};
using libnet_owner = std::unique_ptr<libnet_t, libnet_closer>;
using pcap_owner = std::unique_ptr<pcap_t, pcap_closer>;

struct probe_state {
    probe_settings settings;
    probe_run run;
    libnet_owner link;      // frame injection, re-opened as the options ask
    pcap_owner capture;     // the capture handle with its filter
};

// Reads the monotonic clock into *t. On failure prints why, asks the run to
// stop and returns -1.
int monotonic_now(probe_settings &s, timespec *t, FILE *err);
