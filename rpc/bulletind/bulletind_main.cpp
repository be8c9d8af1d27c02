#include "rpc/bulletind/bulletind_main.h"

#include "rpc/bulletind/wall_service.h"

#include <cstdio>

int bulletind_main(int argc, char **argv)
{
    bulletind_options opt;
    if (!parse_bulletind_args(argc, argv, &opt)) {
        fprintf(stderr, "usage: bulletind [-n]\n");
        return 1;
    }
    if (!drop_privileges()) {
        perror("bulletind: cannot change to user nobody");
        return 1;
    }
    rpc_start_options start;
    start.detach = !opt.foreground;
    start.before_syslog = install_child_reaper;
    rpc_service_start(bulletind_daemon, start);
    rpc_service_run(bulletind_daemon);
}
