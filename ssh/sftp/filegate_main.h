// The file-transfer server: start-up and the input/output loop.
#pragma once

// Runs one session on standard input and output; it ends the process
// (through session_exit) and returns only after --help or --version, with
// the exit status.
int filegate_main(int argc, char **argv);
