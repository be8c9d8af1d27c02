// packetsinkd: the sink of spray tests.
#include "rpc/packetsinkd/packetsinkd_main.h"
#include "rpc/packetsinkd/spray_service.h"

int main(int argc, char **argv)
{
    return packetsinkd_main(argc, argv, superserver_lifetime);
}
