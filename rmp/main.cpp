// rmploader: boot server for the Remote Maintenance Protocol.
#include "rmp/rmploader_main.h"

int main(int argc, char **argv)
{
    return rmp::rmploader_main(argc, argv);
}
