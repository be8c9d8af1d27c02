// Handlers of the extended requests.
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "ssh/common/log.h"
#include "ssh/common/sshbuf.h"
#include "ssh/sftp/handle_table.h"
#include "ssh/sftp/handlers.h"
#include "ssh/sftp/replies.h"
#include "ssh/sftp/session.h"
#include "ssh/sftp/status.h"

void process_extended_posix_rename(uint32_t id)
{
    malloc_owner<char> oldpath = read_path("process_extended_posix_rename");
    malloc_owner<char> newpath = read_path("process_extended_posix_rename");
    debug3("request %u: posix-rename", id);
    logit("posix-rename old \"%s\" new \"%s\"", oldpath.get(), newpath.get());
    int ret = rename(oldpath.get(), newpath.get());
    send_status(id, ret == -1 ? (uint32_t)errno_to_status(errno) : SSH_FX_OK);
}

void process_extended_statvfs(uint32_t id)
{
    malloc_owner<char> path = read_path("process_extended_statvfs");
    debug3("request %u: statvfs", id);
    logit("statvfs \"%s\"", path.get());
    struct statvfs st;
    if (statvfs(path.get(), &st) != 0)
        send_status(id, (uint32_t)errno_to_status(errno));
    else
        send_statvfs(id, &st);
}

void process_extended_fstatvfs(uint32_t id)
{
    int handle, r;
    if ((r = handle_lookup(session.iqueue, &handle)) != 0)
        fatal_fr(r, "process_extended_fstatvfs");
    const char *name = handle_name(handle);
    debug("request %u: fstatvfs \"%s\" (handle %u)", id, name != nullptr ? name : "", (unsigned)handle);
    if (!handle_is_file(handle)) {
        send_status(id, SSH_FX_FAILURE);
        return;
    }
    struct statvfs st;
    if (fstatvfs(handle_fd(handle), &st) != 0)
        send_status(id, (uint32_t)errno_to_status(errno));
    else
        send_statvfs(id, &st);
}

void process_extended_hardlink(uint32_t id)
{
    malloc_owner<char> oldpath = read_path("process_extended_hardlink");
    malloc_owner<char> newpath = read_path("process_extended_hardlink");
    debug3("request %u: hardlink", id);
    logit("hardlink old \"%s\" new \"%s\"", oldpath.get(), newpath.get());
    int ret = link(oldpath.get(), newpath.get());
    send_status(id, ret == -1 ? (uint32_t)errno_to_status(errno) : SSH_FX_OK);
}

void process_extended_fsync(uint32_t id)
{
    int handle, r;
    if ((r = handle_lookup(session.iqueue, &handle)) != 0)
        fatal_fr(r, "process_extended_fsync");
    debug3("request %u: fsync (handle %u)", id, (unsigned)handle);
    const char *name = handle_name(handle);
    verbose("fsync \"%s\"", name != nullptr ? name : "");
    if (!handle_is_file(handle)) {
        send_status(id, SSH_FX_NO_SUCH_FILE);
        return;
    }
    int ret = fsync(handle_fd(handle));
    send_status(id, ret == -1 ? (uint32_t)errno_to_status(errno) : SSH_FX_OK);
}
