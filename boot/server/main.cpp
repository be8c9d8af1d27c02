#include "boot/server/hostcfgd_main.h"

int main(int argc, char **argv)
{
    return hostcfgd_main(argc, argv);
}
