// The control-socket session: the select loop, commands out and reply
// lines in, and the page prompt; and the connection it runs over.
#pragma once

#include <optional>
#include <string>

#include "platform/owners/owners.h"

namespace tarnctl {

// Connects to the control socket at `path` and makes it non-blocking;
// fails (exits) with the reason when it cannot.
unique_fd server_connect(const std::string &path);

// What start-up hands to the session.
struct SessionStart {
    int on_terminal = 0;        // paging and terminal set-up
    int show_codes = 0;
    int restrict_requested = 0;
    // Sent after the greeting (and "restrict"); the client exits once its
    // reply is complete.
    std::optional<std::string> initial_command;
    unique_fd socket;           // connected, non-blocking
};

// Takes over what start-up gathered and runs the session loop over the
// socket until one of the session's exits.
[[noreturn]] void run_session(SessionStart start);

} // namespace tarnctl
