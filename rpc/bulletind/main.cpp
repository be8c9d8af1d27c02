// bulletind: messages to all terminals over the rwall protocol.
#include "rpc/bulletind/bulletind_main.h"

int main(int argc, char **argv)
{
    return bulletind_main(argc, argv);
}
