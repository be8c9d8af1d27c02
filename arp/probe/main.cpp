#include "arp/probe/probe_program.h"

int main(int argc, char *argv[])
{
    return linkprobe_main(argc, argv);
}
