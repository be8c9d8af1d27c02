// The daemon path and service name derived from any first argument, and
// whether it names the wrapper itself.
#include "wrapper/daemon_path.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string first(reinterpret_cast<const char *>(data), size);
    first = first.c_str(); // an argument ends at its first NUL
    char path[DAEMON_PATH_SIZE];
    const char *service = resolve_daemon(first.c_str(), path);
    if (std::strlen(path) >= DAEMON_PATH_SIZE || service < first.c_str() ||
        service > first.c_str() + first.size())
        __builtin_trap();
    // The wrapper is recognised under any path that gives its own name as the service.
    if (first[0] == '/' && std::strcmp(service, WRAPPER_NAME) == 0 && !names_the_wrapper(first.c_str()))
        __builtin_trap();
    return 0;
}
