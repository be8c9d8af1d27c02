// The dispatch pattern every RPC daemon shares: null procedure, unknown
// procedure, unknown version, argument decoding, the call, the reply and
// freeing of the arguments, then the super-server exit.
#pragma once

#include "rpc/common/rpc_service.h"
#include "rpc/common/xdr_proc.h"

// What a procedure hands back: value null means no reply at all.
struct rpc_result {
    xdrproc_t xdr;
    void *value;
};

struct rpc_procedure {
    rpcproc_t number;
    xdrproc_t xdr_args;      // null: the arguments are neither decoded nor freed
    rpc_result (*call)(void *args, struct svc_req *rq);
    const char *send_failure_warning; // logged at LOG_WARNING when the reply fails
};

// Room for the largest decoded argument structure of any procedure.
constexpr size_t rpc_max_args_size = 256;

void rpc_dispatch(const rpc_daemon &d, const rpc_procedure *procs, size_t nprocs,
                  struct svc_req *rq, SVCXPRT *xprt);
