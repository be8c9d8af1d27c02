// tarnctl: command-line client of the routing daemon's control socket.
#include "routing/client/tarnctl_main.h"

int main(int argc, char **argv)
{
    return tarnctl::tarnctl_main(argc, argv);
}
