#include "arp/probe/linkprobe_main.h"

int main(int argc, char *argv[])
{
    return linkprobe_main(argc, argv);
}
