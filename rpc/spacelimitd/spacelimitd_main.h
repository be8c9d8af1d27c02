// spacelimitd from command line to exit status.
#pragma once

// The long options, the shared start-up, the quota files (opened before
// the daemon detaches, so that a failure reaches the terminal) and the
// request loop. Does not return.
int spacelimitd_main(int argc, char **argv);
