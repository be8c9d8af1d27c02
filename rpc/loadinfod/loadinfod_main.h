// loadinfod from command line to exit status.
#pragma once

// The long options, the shared start-up with the idle period argument, and
// the request loop. Does not return.
int loadinfod_main(int argc, char **argv);
