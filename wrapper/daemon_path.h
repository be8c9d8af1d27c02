// Where the real daemon of a wrapped service lives, and the name it goes by.
#pragma once

#include <cstddef>

// Directory of daemons named without a path.
inline constexpr const char *DAEMON_DIRECTORY = "/usr/libexec";
// Size of the buffer holding the real daemon's path (at most 1023 characters).
inline constexpr std::size_t DAEMON_PATH_SIZE = 1024;

// From the first element of the argument vector, writes the real daemon's
// path into path (cut to DAEMON_PATH_SIZE - 1 characters) and returns the
// service name: for an absolute path the part after its last '/', pointing
// into first; otherwise first itself, to be run from DAEMON_DIRECTORY.
const char *resolve_daemon(const char *first, char (&path)[DAEMON_PATH_SIZE]);

// This program's own name. Under it the wrapper is being run by hand, not
// by a super-server on behalf of a daemon.
inline constexpr const char *WRAPPER_NAME = "connfilterd";

// True when the last component of the first element is WRAPPER_NAME: no
// daemon is named, and wrapping would only execute the wrapper again.
bool names_the_wrapper(const char *first);
