// The daemon's run time: start-up, the capture loop, signals, the
// statistics report and the exit procedure.
#pragma once

#include <cstdio>

#include "arp/guard/guard_state.h"

// Reads the options. Returns -1 to go on, else the status to exit with
// (help and usage are printed to `out`).
int parse_options(guard_state &g, int argc, char **argv, FILE *out);

// Default log and pid paths from the interface, and the capture filter.
void fill_defaults(guard_state &g);

// The pid file: refuses to start when another instance runs or the file is
// unusable, replaces a stale one.
int check_pid_file(guard_state &g);
int write_pid_file(guard_state &g);

// -s: switch to the account given by name or user id.
int switch_user(guard_state &g);

// SIGHUP, SIGUSR1 and SIGUSR2 noted by the signal handler, acted on by the
// frame handler before each frame.
int run_deferred_signal_work(guard_state &g);
int install_signal_handlers(guard_state &g);
void report_statistics(guard_state &g);

// Frees the tables, closes the handles, removes the pid file, closes the
// log and exits with `status`.
[[noreturn]] void shut_down(guard_state &g, int status);

int arpwarden_main(int argc, char **argv);
