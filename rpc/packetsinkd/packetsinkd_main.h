// packetsinkd from start to exit status.
#pragma once

// The shared start-up, a total lifetime of lifetime_seconds for an
// instance started by the super-server (requests do not extend it), and
// the request loop. Does not return.
int packetsinkd_main(unsigned lifetime_seconds);
