// Giving up the start-up identity once the capture handle is open: change
// root to the privilege-separation directory and become "nobody".
#pragma once

#include <cstdio>

// Never fails the run; what did not work is reported at verbosity >= 1.
void drop_privileges(int verbosity, FILE *out);
