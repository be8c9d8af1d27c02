#include "rpc/loadinfod/loadinfod_main.h"

#include "rpc/loadinfod/loadinfod_service.h"

int loadinfod_main(int argc, char **argv)
{
    rpc_start_options start = rpc_take_long_options(loadinfod_daemon, argc, argv);
    rpc_service_claim(loadinfod_daemon, start);
    if (argc > 1) {
        bool accepted;
        loadinfod.idle_period = parse_idle_period(argv[1], &accepted);
        if (!accepted)
            rpc_warn("idle period '%s' is not a positive number of seconds; using %d",
                     argv[1], loadinfod.idle_period);
    }
    rpc_service_start(loadinfod_daemon);
    rpc_service_run(loadinfod_daemon);
}
