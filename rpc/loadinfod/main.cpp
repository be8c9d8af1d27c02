// loadinfod: host statistics over the rstat protocol.
#include "rpc/loadinfod/loadinfod_service.h"

int main(int argc, char **argv)
{
    if (argc > 1)
        loadinfod.idle_period = parse_idle_period(argv[1]);
    rpc_service_start(loadinfod_daemon);
    rpc_service_run(loadinfod_daemon);
}
