// loginlistd from command line to exit status.
#pragma once

// The long options, the shared start-up and the request loop (other
// arguments are ignored). Does not return.
int loginlistd_main(int argc, char **argv);
