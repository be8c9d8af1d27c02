// packetsinkd: the sink of spray tests.
#include "rpc/common/rpc_service.h"
#include "rpc/packetsinkd/spray_service.h"

#include <csignal>
#include <unistd.h>

#ifndef PACKETSINKD_LIFETIME
#define PACKETSINKD_LIFETIME superserver_lifetime
#endif

namespace {

extern "C" void lifetime_over(int)
{
    _exit(0);
}

} // namespace

int main()
{
    rpc_service_start(packetsinkd_daemon);
    if (from_superserver) {
        // A total lifetime: requests do not extend it.
        signal(SIGALRM, lifetime_over);
        alarm(PACKETSINKD_LIFETIME);
    }
    rpc_service_run(packetsinkd_daemon);
}
