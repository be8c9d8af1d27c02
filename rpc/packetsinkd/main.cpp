// packetsinkd: the sink of spray tests.
#include "rpc/packetsinkd/packetsinkd_main.h"
#include "rpc/packetsinkd/spray_service.h"

int main()
{
    return packetsinkd_main(superserver_lifetime);
}
