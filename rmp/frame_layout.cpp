#include "rmp/frame_layout.h"

#include <cstdio>

namespace rmp {

const char *MacString(const uint8_t *addr)
{
    static char text[4][3 * RMP_ADDRLEN];
    static unsigned next;
    char *t = text[next++ % 4];
    std::snprintf(t, sizeof text[0], "%02x:%02x:%02x:%02x:%02x:%02x", addr[0], addr[1], addr[2],
                  addr[3], addr[4], addr[5]);
    return t;
}

} // namespace rmp
