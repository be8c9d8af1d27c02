// The token helper's process: start-up and the loop that moves requests
// from standard input to the handlers and replies to standard output.
#pragma once

// Runs the helper; returns only through cleanup_exit.
[[noreturn]] void tokenagent_run(int argc, char **argv);
