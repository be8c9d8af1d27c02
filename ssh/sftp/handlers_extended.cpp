// Handlers of the extended requests.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "ssh/common/log.h"
#include "ssh/common/sshbuf.h"
#include "ssh/sftp/copy_range.h"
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
    if ((r = handle_lookup(session.request, &handle)) != 0)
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
    if ((r = handle_lookup(session.request, &handle)) != 0)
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

void process_extended_limits(uint32_t id)
{
    debug3("request %u: limits", id);
    send_limits(id, SFTP_MAX_MSG_LENGTH, SFTP_MAX_READ_LENGTH, SFTP_MAX_WRITE_LENGTH, handle_limit());
}

namespace {

bool open_for_reading(int handle)
{
    return (handle_open_flags(handle) & O_ACCMODE) != O_WRONLY;
}

bool open_for_writing(int handle)
{
    return (handle_open_flags(handle) & O_ACCMODE) != O_RDONLY;
}

// Copies len bytes (fewer if the source ends first) between the handles'
// descriptors at the offsets, in blocks of at most a READ's length. 0, or -1
// with errno; *moved tells how many bytes arrived.
int copy_bytes(int from, uint64_t read_off, int to, uint64_t write_off, bool append, uint64_t len, uint64_t *moved)
{
    std::unique_ptr<unsigned char[]> buf(new unsigned char[SFTP_MAX_READ_LENGTH]);
    *moved = 0;
    while (*moved < len) {
        size_t want = len - *moved < SFTP_MAX_READ_LENGTH ? (size_t)(len - *moved) : SFTP_MAX_READ_LENGTH;
        ssize_t got = pread(from, buf.get(), want, (off_t)(read_off + *moved));
        if (got == -1)
            return -1;
        if (got == 0)
            return 0;  // the source ended early
        for (ssize_t done = 0; done < got;) {
            ssize_t w = append ? write(to, buf.get() + done, (size_t)(got - done))
                               : pwrite(to, buf.get() + done, (size_t)(got - done), (off_t)(write_off + *moved));
            if (w <= 0) {
                if (w == 0)
                    errno = EIO;
                return -1;
            }
            done += w;
            *moved += (uint64_t)w;
        }
    }
    return 0;
}

} // namespace

void process_extended_copy_data(uint32_t id)
{
    int from, to, r;
    uint64_t read_off, len, write_off;
    struct sshbuf *m = session.request;
    if ((r = handle_lookup(m, &from)) != 0 || (r = sshbuf_get_u64(m, &read_off)) != 0 ||
        (r = sshbuf_get_u64(m, &len)) != 0 || (r = handle_lookup(m, &to)) != 0 ||
        (r = sshbuf_get_u64(m, &write_off)) != 0)
        fatal_fr(r, "process_extended_copy_data");

    const char *from_name = handle_name(from), *to_name = handle_name(to);
    debug3("request %u: copy-data", id);
    logit("copy-data from \"%s\" (handle %d) off %llu len %llu to \"%s\" (handle %d) off %llu",
          from_name != nullptr ? from_name : "", from, (unsigned long long)read_off, (unsigned long long)len,
          to_name != nullptr ? to_name : "", to, (unsigned long long)write_off);
    if (!handle_is_file(from) || !handle_is_file(to) || !open_for_reading(from) || !open_for_writing(to)) {
        send_status(id, SSH_FX_FAILURE);
        return;
    }
    struct stat src, dst;
    if (fstat(handle_fd(from), &src) == -1 || fstat(handle_fd(to), &dst) == -1) {
        send_status(id, (uint32_t)errno_to_status(errno));
        return;
    }
    // Only a regular file has a size that bounds the copy.
    bool append = (handle_open_flags(to) & O_APPEND) != 0;
    bool same_file = src.st_dev == dst.st_dev && src.st_ino == dst.st_ino;
    int64_t n = S_ISREG(src.st_mode)
                    ? copy_range_length((uint64_t)src.st_size, read_off, len, append ? (uint64_t)dst.st_size : write_off,
                                        same_file)
                    : -1;
    if (n < 0) {
        send_status(id, SSH_FX_FAILURE);
        return;
    }
    uint64_t moved;
    int ret = copy_bytes(handle_fd(from), read_off, handle_fd(to), write_off, append, (uint64_t)n, &moved);
    int saved_errno = errno;
    handle_add_read(from, moved);
    handle_add_written(to, moved);
    send_status(id, ret == -1 ? (uint32_t)errno_to_status(saved_errno) : SSH_FX_OK);
}
