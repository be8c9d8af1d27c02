// spacelimitd: disk quotas over the rquota protocol.
#include "rpc/spacelimitd/spacelimitd_main.h"

int main(int argc, char **argv)
{
    return spacelimitd_main(argc, argv);
}
