// The logged-in users service: daemon table and dispatch routine.
#pragma once

#include "rpc/common/rpc_service.h"

extern const rpc_daemon loginlistd_daemon;

void loginlistd_dispatch(struct svc_req *rq, SVCXPRT *xprt);
