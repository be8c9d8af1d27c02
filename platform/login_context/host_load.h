// Figures of the host that decide how much work to start: the processor
// count and the load average.
#pragma once

#include <string_view>

// Where the kernel shows the load average; tests bind a file of their own
// over it.
inline constexpr const char *loadavg_path = "/proc/loadavg";

// The processor count of the host (online processors). Returns 0 and stores
// the count, or -1 when it cannot be read.
int processor_count(int *count);

// The one-minute load average. Returns 0 and stores it, or -1 (errno set)
// when it cannot be read.
int load_average(double *one_minute);

// The first figure of a load-average text ("0.52 0.40 0.33 1/230 4242").
// Returns false unless it starts with a non-negative decimal number.
bool parse_loadavg(std::string_view text, double *one_minute);
