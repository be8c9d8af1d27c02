#include "platform/capture_immediate/capture_immediate.h"

#include <fcntl.h>

int capture_set_immediate(int fd, unsigned int)
{
    return fcntl(fd, F_GETFD) < 0 ? -1 : 0;
}
