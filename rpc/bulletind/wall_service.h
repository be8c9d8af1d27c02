// The broadcast message service: each message is handed to the system's
// broadcast command by a child of its own.
#pragma once

#include "rpc/common/rpc_service.h"

extern const rpc_daemon bulletind_daemon;

// The command line that delivers a message read on its standard input.
extern const char *wall_command;

struct bulletind_options {
    bool foreground = false; // "-n": do not detach
};

// Parses the arguments; false means the usage line is due.
bool parse_bulletind_args(int argc, char **argv, bulletind_options *opt);

// Drops root for the account "nobody" (or the real user id); false if
// the identity could not be changed.
bool drop_privileges();

// Collects every finished child without blocking (the SIGCHLD handler).
void install_child_reaper();

void bulletind_dispatch(struct svc_req *rq, SVCXPRT *xprt);
