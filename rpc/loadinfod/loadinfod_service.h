// The host statistics service: its daemon table, its state and its
// dispatch routine.
#pragma once

#include "rpc/common/rpc_service.h"
#include "rpc/loadinfod/host_stats.h"

// Refreshes without a request after which refreshing stops.
constexpr int default_idle_period = 20;

struct loadinfod_state {
    host_stats stats;          // the record every reply is made from
    bool refresh_running = false;
    int idle_ticks = 0;
    int idle_period = default_idle_period;
};

extern loadinfod_state loadinfod;
extern const rpc_daemon loadinfod_daemon;

// The idle period from the optional argument: a positive decimal number,
// anything else the default; *accepted tells which it was.
int parse_idle_period(const char *arg, bool *accepted = nullptr);

void loadinfod_dispatch(struct svc_req *rq, SVCXPRT *xprt);

// One refresh: stops (or, under the super-server, exits) once idle_period
// refreshes went by without a request, else gathers and re-arms.
void refresh_stats();
