// Choosing the interface to probe on when none was named: the interface
// whose network holds the target (longest prefix first), else libpcap's
// default device.
#pragma once

#include <ifaddrs.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "arp/probe/probe_hooks.h"
#include "arp/probe/probe_settings.h"

constexpr size_t interface_name_size = 16;   // at most 15 characters

// Walks an interface address list for the up, non-loopback,
// non-point-to-point IPv4 entry whose network holds target_ip, preferring
// the longest mask and, among equal masks, the first. Returns true and
// fills name; else false with the reason in error. Verbose lines go to log.
bool guess_interface(const ifaddrs *list, uint32_t target_ip, int verbosity, FILE *log,
                     char name[interface_name_size], std::string &error);

// Sets s.interface_name (the guess, else libpcap's default), printing the
// warnings to err; exit_failure when there is no interface at all.
step_result choose_interface(probe_settings &s, FILE *err);
