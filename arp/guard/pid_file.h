// The pid file: one running instance per interface. The file stays locked
// for the daemon's whole life, so a second instance finds it held.
#pragma once

#include <sys/types.h>

#include "arp/guard/guard_state.h"

// Takes the pid file and writes our process id into it. Refuses to start
// when another instance holds it, when a process it names still runs, or
// when it is unusable; takes over a stale one.
int take_pid_file(guard_state &g);

// Writes `pid`, the process that goes on as the daemon, into the held file.
int write_pid_file(guard_state &g, pid_t pid);

// Removes the pid file if it is still ours, and lets the lock go.
void remove_pid_file(guard_state &g);
