// Opening the libpcap capture handle on the chosen interface and installing
// the filter of the probe mode.
#pragma once

#include <cstdio>

#include "arp/probe/probe_hooks.h"
#include "arp/probe/probe_state.h"

constexpr int capture_snapshot_length = 100;
constexpr int capture_timeout_ms = 10;

// Tries the interface name, "/dev/<name>" and "/dev/net/<name>", then the
// name once more for the error text. Sets st.capture, or prints why not.
step_result open_capture(probe_state &st, const char *ifname, FILE *err);

// "arp" for IP probe, "icmp" for MAC probe. 0, or -1 after printing why.
int install_capture_filter(pcap_t *p, probe_mode_t mode, FILE *err);
