#include "rpc/loginlistd/loginlistd_service.h"

#include "rpc/common/rpc_dispatch.h"
#include "rpc/loginlistd/login_table.h"

#include <syslog.h>

#ifndef RUSERSVERS_ORIG
#define RUSERSVERS_ORIG 1
#endif

namespace {

const rpc_version_entry versions[] = {
    {RUSERSVERS_IDLE, "unable to register (RUSERSPROG, RUSERSVERS_IDLE, %s)"},
    {RUSERSVERS_ORIG, "unable to register (RUSERSPROG, RUSERSVERS_ORIG, %s)"},
};

// The texts a reply points to stay here until the reply has gone.
login_table table;

rpc_result num_call(void *, struct svc_req *)
{
    static int count;
    count = count_logins();
    return {as_xdrproc(xdr_int), &count};
}

rpc_result names_call(void *, struct svc_req *rq)
{
    static utmpidlearr idle_reply;
    static utmparr plain_reply;
    build_login_table(&table, time(nullptr));
    if (rq->rq_vers == RUSERSVERS_ORIG) {
        plain_reply.uta_arr = table.plain_ptrs;
        plain_reply.uta_cnt = table.count;
        return {as_xdrproc(xdr_utmparr), &plain_reply};
    }
    idle_reply.uia_arr = table.idle_ptrs;
    idle_reply.uia_cnt = table.count;
    return {as_xdrproc(xdr_utmpidlearr), &idle_reply};
}

const rpc_procedure procedures[] = {
    {RUSERSPROC_NUM, as_xdrproc(xdr_void), num_call, nullptr},
    {RUSERSPROC_NAMES, as_xdrproc(xdr_void), names_call, nullptr},
    {RUSERSPROC_ALLNAMES, as_xdrproc(xdr_void), names_call, nullptr},
};

} // namespace

const rpc_daemon loginlistd_daemon = {
    .ident = "loginlistd",
    .program = RUSERSPROG,
    .versions = versions,
    .nversions = sizeof versions / sizeof versions[0],
    .lowest_version = RUSERSVERS_ORIG,
    .highest_version = RUSERSVERS_IDLE,
    .transport_failure = "cannot create udp service.",
    .unregister_on_signal = true,
    .exit_after_request = true,
    .syslog_options = LOG_CONS | LOG_PID,
    .free_failure_on_stderr = false,
    .dispatch = loginlistd_dispatch,
    .synopsis = "usage: loginlistd\n",
    .option_lines = "",
};

void loginlistd_dispatch(struct svc_req *rq, SVCXPRT *xprt)
{
    rpc_dispatch(loginlistd_daemon, procedures, sizeof procedures / sizeof procedures[0], rq,
                 xprt);
}
