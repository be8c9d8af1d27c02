// bulletind from command line to exit status.
#pragma once

// The long options and arguments, the instance lock, the unprivileged
// identity, then the shared start-up and request loop; returns only the
// status of a usage error.
int bulletind_main(int argc, char **argv);
