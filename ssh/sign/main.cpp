// hostsigner: signs host-based authentication data with the host's keys.
#include "ssh/sign/hostsigner_main.h"

int main(int argc, char **argv)
{
    return hostsigner_main(argc, argv);
}
