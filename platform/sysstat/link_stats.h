// Interface counters through rtnetlink (RTM_GETLINK).
#pragma once

#include "platform/netlink/netlink.h"
#include "platform/sysstat/sysstat.h"

// The highest interface index in use, or -1 with errno. Takes a dump of
// every interface's counters that the look-ups below answer from for the
// next second.
int link_highest_index();

// The counters of one interface; -1 with errno ENOENT if the index is not
// in use, or another errno on failure.
int link_read_stats(int index, struct ifmibdata *out);

// The name and counters that one message of a link dump carries (the
// 64-bit counters where it has them): its interface index, or -1 when it
// is not a link message.
int link_counters(const nl_message &m, struct ifmibdata *out);
