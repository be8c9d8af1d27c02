// bulletind: messages to all terminals over the rwall protocol.
#include "rpc/bulletind/wall_service.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    bulletind_options opt;
    if (!parse_bulletind_args(argc, argv, &opt)) {
        fprintf(stderr, "usage: bulletind [-n]\n");
        exit(1);
    }
    if (!drop_privileges()) {
        perror("bulletind: cannot change to user nobody");
        exit(1);
    }
    rpc_start_options start;
    start.detach = !opt.foreground;
    start.before_syslog = install_child_reaper;
    rpc_service_start(bulletind_daemon, start);
    rpc_service_run(bulletind_daemon);
}
