#include "wrapper/daemon_path.h"

#include <cstdio>
#include <cstring>

const char *resolve_daemon(const char *first, char (&path)[DAEMON_PATH_SIZE])
{
    if (first[0] == '/') {
        std::snprintf(path, sizeof path, "%s", first);
        return std::strrchr(first, '/') + 1;
    }
    std::snprintf(path, sizeof path, "%s/%s", DAEMON_DIRECTORY, first);
    return first;
}

bool names_the_wrapper(const char *first)
{
    const char *slash = std::strrchr(first, '/');
    return std::strcmp(slash ? slash + 1 : first, WRAPPER_NAME) == 0;
}
