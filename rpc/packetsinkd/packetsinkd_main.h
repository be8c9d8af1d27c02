// packetsinkd from start to exit status.
#pragma once

// The long options, the shared start-up, a total lifetime of
// lifetime_seconds for an instance started by the super-server (requests
// do not extend it), and the request loop (other arguments are ignored).
// Does not return.
int packetsinkd_main(int argc, char **argv, unsigned lifetime_seconds);
