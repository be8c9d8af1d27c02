// The spray sink: counts one-way spray calls and reports the count and the
// time since the last clear.
#pragma once

#include "rpc/common/rpc_service.h"
#include "rpc_proto/spray.h"

#include <sys/time.h>

// Total lifetime of a super-server instance, in seconds.
constexpr unsigned superserver_lifetime = 120;

struct spray_state {
    uint32_t spray_count = 0;     // spray calls since the last clear, wrapping
    struct timeval clear_time = {0, 0};
};

extern spray_state spray;
extern const rpc_daemon packetsinkd_daemon;

// Elapsed time from the clear to now, with the microsecond borrow.
spraytimeval spray_elapsed(const struct timeval &cleared, const struct timeval &now);

void packetsinkd_dispatch(struct svc_req *rq, SVCXPRT *xprt);
