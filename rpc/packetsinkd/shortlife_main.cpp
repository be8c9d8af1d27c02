// packetsinkd for tests: a 3-second super-server lifetime, so that tests
// need not wait the real one out.
#include "rpc/packetsinkd/packetsinkd_main.h"

namespace {
constexpr unsigned test_lifetime_seconds = 3;
}

int main(int argc, char **argv)
{
    return packetsinkd_main(argc, argv, test_lifetime_seconds);
}
