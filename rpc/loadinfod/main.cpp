// loadinfod: host statistics over the rstat protocol.
#include "rpc/loadinfod/loadinfod_main.h"

int main(int argc, char **argv)
{
    return loadinfod_main(argc, argv);
}
