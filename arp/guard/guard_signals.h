// Signals of arpwarden: the handler notes them and wakes the capture loop;
// SIGINT and SIGTERM end it, SIGHUP, SIGUSR1 and SIGUSR2 are acted on
// between frames, at once on a quiet network.
#pragma once

#include "arp/guard/guard_state.h"

// Installs the handler for the five signals, for the state `g`.
int install_signal_handlers(guard_state &g);

// The work of a pending SIGHUP (rescan, log reopened), SIGUSR1 (dumps and
// statistics) or SIGUSR2 (offender list). GUARD_SHUTDOWN when the log file
// cannot be reopened.
int run_deferred_signal_work(guard_state &g);

void report_statistics(guard_state &g);
