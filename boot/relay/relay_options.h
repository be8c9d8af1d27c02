// Command line of the relay.
#pragma once

#include "boot/relay/relay_config.h"

#include <netinet/in.h>

// The usage text: the synopsis line and one line per switch.
extern const char relay_synopsis[];
extern const char relay_option_lines[];

// Write the usage text to standard error.
void relay_usage(void);

// Scan the switches by hand into `cfg` and the global debug level.  Bad
// values are warned about and parsing goes on.  Returns the index of the
// server argument, or -1 when the usage text is to be shown and the program
// ended (an unknown switch or no server; the message is written already).
int relay_parse_options(int argc, char **argv, struct relay_config *cfg);

// The server's address: a dotted quad when `name` begins with a digit,
// otherwise the first address of the host name.  0, or -1 when there is
// none (including a digit-led name that is no valid address).
int relay_server_address(const char *name, struct in_addr *out);
