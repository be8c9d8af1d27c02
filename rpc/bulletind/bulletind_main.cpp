#include "rpc/bulletind/bulletind_main.h"

#include "rpc/bulletind/wall_service.h"

#include <cstdio>

int bulletind_main(int argc, char **argv)
{
    rpc_start_options start = rpc_take_long_options(bulletind_daemon, argc, argv);
    bulletind_options opt;
    if (!parse_bulletind_args(argc, argv, &opt)) {
        fputs(bulletind_daemon.synopsis, stderr);
        return 1;
    }
    if (opt.foreground)
        start.detach = false;
    start.before_syslog = install_child_reaper;
    // The pid file is made as root, before the daemon becomes "nobody".
    rpc_service_claim(bulletind_daemon, start);
    if (!drop_privileges())
        rpc_fatal("cannot change to user nobody: %m");
    rpc_service_start(bulletind_daemon);
    rpc_service_run(bulletind_daemon);
}
