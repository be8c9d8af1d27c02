#include "rpc/spacelimitd/spacelimitd_main.h"

#include "rpc/spacelimitd/quota_service.h"

int spacelimitd_main(int argc, char **argv)
{
    rpc_start_options start = rpc_take_long_options(spacelimitd_daemon, argc, argv);
    rpc_service_claim(spacelimitd_daemon, start);
    rpc_service_start(spacelimitd_daemon);
    open_quota_files();
    rpc_service_run(spacelimitd_daemon);
}
