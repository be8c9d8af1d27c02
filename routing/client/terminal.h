// The terminal: its modes around the page prompt and at exit, its size,
// and the signals that end an interactive session.
#pragma once

namespace tarnctl {

// Saves the terminal modes of standard input, installs the SIGINT and
// SIGTERM handlers (unless those signals were ignored) and reads the
// window size into rows and columns when the terminal reports it.
void init_terminal(int *rows, int *columns);

// Echo and line editing off for the page prompt, and back on.
void raw_mode_on();
void raw_mode_off();

// Puts the saved modes back if the page prompt had changed them; used on
// every way out, where an error to restore them is not reported.
void restore_terminal();

} // namespace tarnctl
