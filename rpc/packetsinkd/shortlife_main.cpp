// packetsinkd for tests: a 3-second super-server lifetime, so that tests
// need not wait the real one out.
#include "rpc/packetsinkd/packetsinkd_main.h"

namespace {
constexpr unsigned test_lifetime_seconds = 3;
}

int main()
{
    return packetsinkd_main(test_lifetime_seconds);
}
