#include "platform/text_file/text_file.h"

#include "platform/owners/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int read_text_file(const char *path, size_t limit, std::string *out)
{
    out->clear();
    unique_fd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd)
        return -1;
    char buf[8192];
    while (out->size() < limit) {
        size_t want = limit - out->size() < sizeof buf ? limit - out->size() : sizeof buf;
        ssize_t n = read(fd.get(), buf, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        out->append(buf, static_cast<size_t>(n));
    }
    return 0;
}
