#include "rpc/packetsinkd/spray_service.h"

#include "rpc/common/rpc_dispatch.h"

#include <syslog.h>

spray_state spray;

namespace {

const rpc_version_entry versions[] = {
    {SPRAYVERS, "unable to register (SPRAYPROG, SPRAYVERS, %s)"},
};

rpc_result spray_call(void *, struct svc_req *)
{
    spray.spray_count++;
    return {nullptr, nullptr}; // the caller waits for no reply
}

rpc_result get_call(void *, struct svc_req *)
{
    static spraycumul result;
    struct timeval now;
    gettimeofday(&now, nullptr);
    result.counter = spray.spray_count;
    result.clock = spray_elapsed(spray.clear_time, now);
    return {as_xdrproc(xdr_spraycumul), &result};
}

rpc_result clear_call(void *, struct svc_req *)
{
    static char empty;
    spray.spray_count = 0;
    gettimeofday(&spray.clear_time, nullptr);
    return {as_xdrproc(xdr_void), &empty};
}

// The spray data is never decoded: no argument routine.
const rpc_procedure procedures[] = {
    {SPRAYPROC_SPRAY, nullptr, spray_call, nullptr},
    {SPRAYPROC_GET, nullptr, get_call, "bad svc_sendreply"},
    {SPRAYPROC_CLEAR, nullptr, clear_call, nullptr},
};

} // namespace

const rpc_daemon packetsinkd_daemon = {
    .ident = "packetsinkd",
    .program = SPRAYPROG,
    .versions = versions,
    .nversions = sizeof versions / sizeof versions[0],
    .lowest_version = SPRAYVERS,
    .highest_version = SPRAYVERS,
    .transport_failure = "cannot create udp service.",
    .unregister_on_signal = true,
    .exit_after_request = false,
    .syslog_options = LOG_PID,
    .free_failure_on_stderr = false,
    .dispatch = packetsinkd_dispatch,
    .synopsis = "usage: packetsinkd\n",
    .option_lines = "",
};

spraytimeval spray_elapsed(const struct timeval &cleared, const struct timeval &now)
{
    long sec = static_cast<long>(now.tv_sec - cleared.tv_sec);
    long usec = static_cast<long>(now.tv_usec - cleared.tv_usec);
    if (usec < 0) {
        sec--;
        usec += 1000000;
    }
    spraytimeval t;
    t.sec = static_cast<u_int>(sec);
    t.usec = static_cast<u_int>(usec);
    return t;
}

void packetsinkd_dispatch(struct svc_req *rq, SVCXPRT *xprt)
{
    rpc_dispatch(packetsinkd_daemon, procedures, sizeof procedures / sizeof procedures[0], rq,
                 xprt);
}
