// hostcfgrelay: BOOTP relay agent.
#include "boot/relay/relay_daemon.h"

int main(int argc, char **argv)
{
    return relay_main(argc, argv);
}
