// The connection-logging wrapper: log who connected, then become the real daemon.
#pragma once

// Runs the wrapper with the argument vector meant for the real daemon.
// Returns only when there is nothing to run (an empty argument vector, or
// argv[0] naming the wrapper itself, which answers --help and --version);
// otherwise it either becomes the daemon or ends the process.
int connfilterd_main(int argc, char **argv);
