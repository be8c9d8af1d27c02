// The token helper's process: start-up and the loop that moves requests
// from standard input to the handlers and replies to standard output.
#pragma once

// Runs the helper; it ends the process through cleanup_exit and returns
// only after --help or --version, with the exit status.
int tokenagent_main(int argc, char **argv);
