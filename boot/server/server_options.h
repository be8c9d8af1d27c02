// The server's command line, scanned by hand.
#pragma once

#include "platform/program/long_options.h"

struct server_options {
    int debug_level = 0;
    int standalone = -1;                  // -1: as detected; 0 with -i, 1 with -s
    const char *server_name = nullptr;    // -h
    int idle_timeout = 15 * 60;           // seconds; -t n gives n minutes, 0 = never
    const char *chdir_path = nullptr;     // -c, absolute
    const char *host_table_path = "/etc/bootptab";
    const char *dump_path = "/tmp/hostcfgd.dump";
    bool foreground = false;              // --foreground: a standalone server stays attached
    bool check = false;                   // --check: read the host table, report, exit
    bool dump = false;                    // --dump: read the host table, dump it to standard output
};

// Takes --help, --version, --foreground, --check and --dump out of argv,
// before anything else is looked at (take_long_options):
// long_options_proceed, or the status the program ends with after printing
// the usage or version.
int take_server_long_options(int &argc, char **argv, server_options *opts);

// Scans argv (after the program name) into opts. Returns 0; or 1 after an
// unknown switch (its message and the usage text are then on standard
// error), or after a debug level or time-out that is not a whole number in
// range (its message logged through log_msg).  A bad chdir path or a
// missing host name is reported and skipped.
int parse_server_options(int argc, char **argv, server_options *opts);

// The usage text: synopsis and switches, as --help and an unknown switch
// print it.
extern const program_usage server_usage;
