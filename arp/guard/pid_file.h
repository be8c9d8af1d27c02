// The pid file: one running instance per interface.
#pragma once

#include "arp/guard/guard_state.h"

// Refuses to start when another instance runs or the file is unusable;
// removes a stale one.
int check_pid_file(guard_state &g);
int write_pid_file(guard_state &g);
