#include "rpc/packetsinkd/packetsinkd_main.h"

#include "rpc/common/rpc_service.h"
#include "rpc/packetsinkd/spray_service.h"

#include <csignal>
#include <unistd.h>

namespace {

extern "C" void lifetime_over(int) noexcept
{
    _exit(0);
}

} // namespace

int packetsinkd_main(int argc, char **argv, unsigned lifetime_seconds)
{
    rpc_start_options start = rpc_take_long_options(packetsinkd_daemon, argc, argv);
    rpc_service_claim(packetsinkd_daemon, start);
    rpc_service_start(packetsinkd_daemon);
    if (from_superserver) {
        signal(SIGALRM, lifetime_over);
        alarm(lifetime_seconds);
    }
    rpc_service_run(packetsinkd_daemon);
}
