#include "rpc/loginlistd/loginlistd_main.h"

#include "rpc/loginlistd/loginlistd_service.h"

int loginlistd_main(int argc, char **argv)
{
    rpc_start_options start = rpc_take_long_options(loginlistd_daemon, argc, argv);
    rpc_service_claim(loginlistd_daemon, start);
    rpc_service_start(loginlistd_daemon);
    rpc_service_run(loginlistd_daemon);
}
