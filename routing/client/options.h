// The command line of the control client.
#pragma once

#include <optional>
#include <string>

#include "platform/program/long_options.h"

namespace tarnctl {

inline constexpr char default_socket_path[] = "/var/run/tarn.ctl";

struct Options {
    int show_codes = 0;
    int restrict_requested = 0;
    std::string socket_path = default_socket_path;
    std::optional<std::string> initial_command;  // the arguments, joined by single spaces
};

// Reads the options ("s:vrl", stopping at the first argument that is not
// one). Returns false on an unknown option or a missing argument.
bool read_options(int argc, char **argv, Options &options);

// "Usage: %s [-s <control-socket>] [-v] [-r] [-l]\n" on standard error.
void print_usage(const char *program);

// The index of the first word of the command in argv (argc when there is
// none), the option value of -s skipped, as read_options finds it; a "--"
// counts as the command's start. Long options are looked for only before it,
// since every word of the command belongs to the daemon.
int command_start(int argc, char *const argv[]);

// The usage and every option, as --help prints them.
extern const program_usage tarnctl_usage;

} // namespace tarnctl
