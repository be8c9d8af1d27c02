// Interface counters through rtnetlink (RTM_GETLINK).
#pragma once

#include "platform/sysstat/sysstat.h"

// The highest interface index in use, or -1 with errno. Takes a dump of
// every interface's counters that the look-ups below answer from for the
// next second.
int link_highest_index();

// The counters of one interface; -1 with errno ENOENT if the index is not
// in use, or another errno on failure.
int link_read_stats(int index, struct ifmibdata *out);
