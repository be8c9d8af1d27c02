// The control-socket session: connection, the select loop, commands out
// and reply lines in, and the page prompt.
#pragma once

#include <string>

namespace tarnctl {

// Connects to the control socket at `path` and makes it non-blocking;
// fails (exits) with the reason when it cannot.
int server_connect(const std::string &path);

// The whole program: options, command tree, connection, session loop.
[[noreturn]] void run_client(int argc, char **argv);

} // namespace tarnctl
