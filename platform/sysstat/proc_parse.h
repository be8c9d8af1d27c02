// Pure parsers of the /proc texts behind the statistics names.
#pragma once

#include <cstdint>
#include <string_view>

// The aggregate "cpu" line of /proc/stat in the BSD order user, nice,
// system, interrupt, idle: interrupt is irq + softirq, idle is idle +
// iowait. Returns false when the line is missing or short.
bool parse_cpu_times(std::string_view proc_stat, uint64_t out[5]);

// The first number after a line's key ("intr", "ctxt", "btime" in
// /proc/stat; "pgpgin" and so on in /proc/vmstat). False if absent.
bool parse_keyed_counter(std::string_view text, std::string_view key, uint64_t *value);
