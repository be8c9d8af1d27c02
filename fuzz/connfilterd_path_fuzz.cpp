// The daemon path and service name derived from any first argument.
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
    return 0;
}
