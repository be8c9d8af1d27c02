// Start-up of arpwarden: --help, --version and the check mode first; then
// root check, options, log file, pid file, capture and injection set-up,
// user switch and signal handlers, all before the detach; then the capture
// loop.
#pragma once

int arpwarden_main(int argc, char **argv);
