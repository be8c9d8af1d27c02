#include "rpc/loadinfod/loadinfod_service.h"

#include "rpc/common/rpc_dispatch.h"
#include "rpc/common/rpc_loop.h"
#include "rpc/loadinfod/stats_refresh.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <syslog.h>

loadinfod_state loadinfod;

namespace {

constexpr int refresh_interval_ms = 1000;

const rpc_version_entry versions[] = {
    {RSTATVERS_TIME, "unable to register (RSTATPROG, RSTATVERS_TIME, %s)"},
    {RSTATVERS_SWTCH, "unable to register (RSTATPROG, RSTATVERS_SWTCH, %s)"},
    {RSTATVERS_ORIG, "unable to register (RSTATPROG, RSTATVERS_ORIG, %s)"},
};

// Starts refreshing if it stopped, and notes that someone asked.
void note_request()
{
    if (!loadinfod.refresh_running) {
        loadinfod.refresh_running = true;
        rpc_loop_cancel_timer();
        loadinfod.idle_ticks = 0;
        refresh_stats();
    }
    loadinfod.idle_ticks = 0;
}

rpc_result stats_call(void *, struct svc_req *rq)
{
    static struct stats v1;
    static struct statsswtch v2;
    note_request();
    switch (rq->rq_vers) {
    case RSTATVERS_ORIG:
        v1 = stats_version1(loadinfod.stats);
        return {as_xdrproc(xdr_stats), &v1};
    case RSTATVERS_SWTCH:
        v2 = stats_version2(loadinfod.stats);
        return {as_xdrproc(xdr_statsswtch), &v2};
    default:
        return {as_xdrproc(xdr_statstime), &loadinfod.stats};
    }
}

rpc_result havedisk_call(void *, struct svc_req *)
{
    static u_int flag;
    note_request();
    flag = host_has_disk() ? 1 : 0;
    return {as_xdrproc(xdr_u_int), &flag};
}

const rpc_procedure procedures[] = {
    {RSTATPROC_STATS, as_xdrproc(xdr_void), stats_call, nullptr},
    {RSTATPROC_HAVEDISK, as_xdrproc(xdr_void), havedisk_call, nullptr},
};

} // namespace

const rpc_daemon loadinfod_daemon = {
    .ident = "loadinfod",
    .program = RSTATPROG,
    .versions = versions,
    .nversions = sizeof versions / sizeof versions[0],
    .lowest_version = RSTATVERS_ORIG,
    .highest_version = RSTATVERS_TIME,
    .transport_failure = "cannot create udp service.",
    .unregister_on_signal = true,
    .exit_after_request = true,
    .syslog_options = LOG_CONS | LOG_PID,
    .free_failure_on_stderr = true,
    .dispatch = loadinfod_dispatch,
    .synopsis = "usage: loadinfod [idle_period]\n",
    .option_lines = "    idle_period          seconds without a request after which gathering stops "
                    "(default 20)\n",
};

int parse_idle_period(const char *arg, bool *accepted)
{
    long v = 0;
    bool scanned = false;
    if (arg && *arg >= '0' && *arg <= '9') {
        errno = 0;
        char *end;
        v = strtol(arg, &end, 10);
        scanned = !errno && !*end && v > 0 && v <= INT_MAX;
    }
    if (accepted)
        *accepted = scanned;
    return scanned ? static_cast<int>(v) : default_idle_period;
}

void refresh_stats()
{
    if (loadinfod.idle_ticks >= loadinfod.idle_period) {
        if (from_superserver)
            exit(0);
        loadinfod.refresh_running = false;
        return;
    }
    loadinfod.idle_ticks++;
    gather_host_stats(&loadinfod.stats);
    rpc_loop_set_timer(refresh_interval_ms, refresh_stats);
}

void loadinfod_dispatch(struct svc_req *rq, SVCXPRT *xprt)
{
    rpc_dispatch(loadinfod_daemon, procedures, sizeof procedures / sizeof procedures[0], rq, xprt);
}
