#include "rmp/trace_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rmp {

file_owner OpenTraceFile(const char *path)
{
    // No O_TRUNC: nothing is emptied before it is known to be ours.
    unique_fd fd(open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd)
        return nullptr;
    struct stat st;
    if (fstat(fd.get(), &st) < 0)
        return nullptr;
    // A hard link to a file of ours elsewhere is ours, regular, and in /tmp.
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        errno = EPERM;
        return nullptr;
    }
    if (ftruncate(fd.get(), 0) < 0)
        return nullptr;
    file_owner fp(fdopen(fd.get(), "a"));
    if (fp != nullptr)
        fd.release();   // the stream closes it now
    return fp;
}

} // namespace rmp
