// Gathering the host's statistics from the platform layers.
#pragma once

#include "rpc/loadinfod/host_stats.h"

// Reads every statistic into *s. A failure is logged and ends the process
// with status 1.
void gather_host_stats(host_stats *s);

// Whether the host has at least one disk; failures end the process.
bool host_has_disk();
