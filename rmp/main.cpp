// rmploader: boot server for the Remote Maintenance Protocol.
#include "rmp/rmp_daemon.h"

int main(int argc, char **argv)
{
    return rmp::RmpMain(argc, argv);
}
