// Any request body through bulletind's dispatch; messages that decode are
// handed to a command that discards them.
#include "rpc/bulletind/wall_service.h"
#include "rpc/common/memory_transport.h"
#include "rpc_proto/rwall.h"

#include <sys/wait.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wall_command = "cat >/dev/null";
    if (size < 1)
        return 0;
    memory_call c{WALLPROG, WALLVERS, data[0] % 4u, AUTH_UNIX,
                  std::vector<uint8_t>(data + 1, data + size)};
    memory_dispatch(bulletind_dispatch, c);
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    return 0;
}
