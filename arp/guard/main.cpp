// arpwarden: guards one Ethernet interface against ARP requests from
// senders that do not match the permitted MAC-IP pairs.
#include "arp/guard/arpwarden_main.h"

int main(int argc, char **argv)
{
    return arpwarden_main(argc, argv);
}
