// bulletind from command line to exit status.
#pragma once

// The arguments, the unprivileged identity, then the shared start-up and
// request loop; returns only the status of a start-up failure.
int bulletind_main(int argc, char **argv);
