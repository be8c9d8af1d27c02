// Opening the libnet link-layer context, and the hooks the command-line and
// target steps use to reach it.
#pragma once

#include <cstdio>

#include "arp/probe/probe_hooks.h"
#include "arp/probe/probe_state.h"

// Closes any open context and opens one on ifname (null: libnet chooses; if
// that fails, "lo" is tried quietly). 0, or -1 after printing why.
int open_link_context(probe_state &st, const char *ifname, FILE *out, FILE *err);

// Hooks over st.link, printing to out and err.
struct link_hooks_context {
    probe_state *st;
    FILE *out;
    FILE *err;
};
probe_hooks make_link_hooks(link_hooks_context &ctx);
