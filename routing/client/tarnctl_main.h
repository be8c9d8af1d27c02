// tarnctl from command line to exit status.
#pragma once

namespace tarnctl {

// Options, command tree, connection, then the session, which ends the
// process; returns only the status of a usage error.
int tarnctl_main(int argc, char **argv);

} // namespace tarnctl
