// The long options of a program: --help and --version, which every program
// answers before it looks at anything else, and flags such as --foreground
// that stand beside the program's short options.
#pragma once

#include <cstdio>

// One long flag a program accepts (without the leading "--").
struct long_flag {
    const char *name;
    const char *help;   // one line, for --help
    bool *seen;         // set when the flag is on the command line
};

struct program_usage {
    const char *name;      // the program's name as it prints it
    const char *synopsis;  // "usage: ..." line(s), ending in a newline
    const char *options;   // one line per short option, ending in a newline
};

// Result of take_long_options: go on with the short options, or end the
// program with this status.
constexpr int long_options_proceed = -1;

// Walks argv[1..] up to a "--": --help prints the usage with every option on `out` and asks for
// status 0; --version prints "<name> (netkit) <version>" and asks for 0;
// a flag of `flags` is recorded and removed from argv (argc shrinks); any
// other "--word" prints a message and the usage on `err` and asks for 1.
// Short options, operands and everything from "--" on are left in their
// order.
int take_long_options(int &argc, char **argv, const program_usage &usage,
                      const long_flag *flags, int nflags,
                      FILE *out = stdout, FILE *err = stderr);

// The usage as --help prints it: synopsis, short options, long flags.
void print_usage(FILE *to, const program_usage &usage, const long_flag *flags, int nflags);
