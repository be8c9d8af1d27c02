// hostcfgrelay: BOOTP relay agent.
#include "boot/relay/hostcfgrelay_main.h"

int main(int argc, char **argv)
{
    return hostcfgrelay_main(argc, argv);
}
