// hostsigner: signs host-based authentication data with the host's keys.
#include "ssh/sign/hostsigner.h"

int main(int, char **argv)
{
    return hostsigner_main(argv[0]);
}
