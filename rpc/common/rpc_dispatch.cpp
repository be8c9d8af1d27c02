#include "rpc/common/rpc_dispatch.h"

#include <cstring>
#include <syslog.h>

namespace {

bool version_known(const rpc_daemon &d, rpcvers_t vers)
{
    for (size_t i = 0; i < d.nversions; i++)
        if (d.versions[i].version == vers)
            return true;
    return false;
}

const rpc_procedure *find_procedure(const rpc_procedure *procs, size_t n, rpcproc_t number)
{
    for (size_t i = 0; i < n; i++)
        if (procs[i].number == number)
            return &procs[i];
    return nullptr;
}

void serve(const rpc_daemon &d, const rpc_procedure *procs, size_t nprocs,
           struct svc_req *rq, SVCXPRT *xprt)
{
    if (rq->rq_proc == NULLPROC) {
        svc_sendreply(xprt, as_xdrproc(xdr_void), nullptr);
        return;
    }
    const rpc_procedure *p = find_procedure(procs, nprocs, rq->rq_proc);
    if (!p) {
        svcerr_noproc(xprt);
        return;
    }
    if (!version_known(d, rq->rq_vers)) {
        svcerr_progvers(xprt, d.lowest_version, d.highest_version);
        return;
    }

    alignas(std::max_align_t) unsigned char args[rpc_max_args_size];
    memset(args, 0, sizeof args);
    if (p->xdr_args && !svc_getargs(xprt, p->xdr_args, args)) {
        svcerr_decode(xprt);
        // Release whatever the decoder filled in before it failed, or a peer
        // could make a standalone daemon grow with malformed calls.
        svc_freeargs(xprt, p->xdr_args, args);
        return;
    }

    rpc_result result = p->call(p->xdr_args ? args : nullptr, rq);
    if (result.value && !svc_sendreply(xprt, result.xdr, result.value)) {
        if (p->send_failure_warning)
            syslog(LOG_WARNING, "%s", p->send_failure_warning);
        svcerr_systemerr(xprt);
    }

    if (p->xdr_args && !svc_freeargs(xprt, p->xdr_args, args))
        rpc_free_failure(d);
}

} // namespace

void rpc_dispatch(const rpc_daemon &d, const rpc_procedure *procs, size_t nprocs,
                  struct svc_req *rq, SVCXPRT *xprt)
{
    serve(d, procs, nprocs, rq, xprt);
    rpc_request_done(d);
}
