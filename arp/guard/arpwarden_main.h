// Start-up of arpwarden: root check, options, log file, daemonising, pid
// file, capture and injection set-up, user switch and signal handlers, then
// the capture loop.
#pragma once

int arpwarden_main(int argc, char **argv);
