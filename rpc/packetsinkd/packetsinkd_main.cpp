#include "rpc/packetsinkd/packetsinkd_main.h"

#include "rpc/common/rpc_service.h"
#include "rpc/packetsinkd/spray_service.h"

#include <csignal>
#include <unistd.h>

namespace {

extern "C" void lifetime_over(int)
{
    _exit(0);
}

} // namespace

int packetsinkd_main(unsigned lifetime_seconds)
{
    rpc_service_start(packetsinkd_daemon);
    if (from_superserver) {
        signal(SIGALRM, lifetime_over);
        alarm(lifetime_seconds);
    }
    rpc_service_run(packetsinkd_daemon);
}
