// Handlers of the requests on open files and on single paths' status.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/owners/owners.h"
#include "ssh/common/log.h"
#include "ssh/common/owners.h"
#include "ssh/common/sshbuf.h"
#include "ssh/sftp/file_attrs.h"
#include "ssh/sftp/handle_table.h"
#include "ssh/sftp/handlers.h"
#include "ssh/sftp/protocol_numbers.h"
#include "ssh/sftp/replies.h"
#include "ssh/sftp/session.h"
#include "ssh/sftp/status.h"

malloc_owner<char> read_path(const char *func)
{
    malloc_owner<char> path;
    int r;
    if ((r = get_owned_cstring(session.iqueue, &path)) != 0)
        fatal_fr(r, func);
    return path;
}

void open_flags_text(uint32_t pflags, char *buf, unsigned long len)
{
    static const struct {
        uint32_t bit;
        const char *name;
    } names[] = {
        {SSH_FXF_READ, "READ"},     {SSH_FXF_WRITE, "WRITE"},       {SSH_FXF_APPEND, "APPEND"},
        {SSH_FXF_CREAT, "CREATE"},  {SSH_FXF_TRUNC, "TRUNCATE"},    {SSH_FXF_EXCL, "EXCL"},
    };
    if (len == 0)
        return;
    buf[0] = '\0';
    size_t used = 0;
    for (const auto &n : names) {
        if (!(pflags & n.bit))
            continue;
        int w = snprintf(buf + used, len - used, "%s%s", used == 0 ? "" : ",", n.name);
        if (w < 0 || (size_t)w >= len - used)
            return;  // cut: snprintf has terminated what fitted
        used += (size_t)w;
    }
}

int flags_from_portable(uint32_t pflags)
{
    int flags = 0;
    if ((pflags & SSH_FXF_READ) && (pflags & SSH_FXF_WRITE))
        flags = O_RDWR;
    else if (pflags & SSH_FXF_WRITE)
        flags = O_WRONLY;
    else
        flags = O_RDONLY;
    if (pflags & SSH_FXF_APPEND)
        flags |= O_APPEND;
    if (pflags & SSH_FXF_CREAT)
        flags |= O_CREAT;
    if (pflags & SSH_FXF_TRUNC)
        flags |= O_TRUNC;
    if (pflags & SSH_FXF_EXCL)
        flags |= O_EXCL;
    return flags;
}

void process_open(uint32_t id)
{
    uint32_t pflags;
    struct file_attrs a;
    int r;

    malloc_owner<char> path = read_path("process_open");
    if ((r = sshbuf_get_u32(session.iqueue, &pflags)) != 0 || (r = decode_attrib(session.iqueue, &a)) != 0)
        fatal_fr(r, "process_open");

    debug3("request %u: open flags %d", id, (int)pflags);
    int flags = flags_from_portable(pflags);
    mode_t mode = (a.flags & SSH_FILEXFER_ATTR_PERMISSIONS) ? (mode_t)a.perm : 0666;
    char text[128];
    open_flags_text(pflags, text, sizeof(text));
    logit("open \"%s\" flags %s mode 0%o", path.get(), text, (unsigned)mode);
    if (session.read_only && ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0)) {
        verbose("Refusing open request in read-only mode");
        send_status(id, SSH_FX_PERMISSION_DENIED);
        return;
    }
    unique_fd fd(open(path.get(), flags, mode));
    if (!fd) {
        send_status(id, (uint32_t)errno_to_status(errno));
        return;
    }
    int handle = handle_alloc(HANDLE_FILE, path.get(), fd.get(), flags, nullptr);
    if (handle < 0) {
        send_status(id, SSH_FX_FAILURE);
        return;
    }
    (void)fd.release();  // the handle's now
    send_handle(id, handle);
}

void process_close(uint32_t id)
{
    int handle, r;

    if ((r = handle_lookup(session.iqueue, &handle)) != 0)
        fatal_fr(r, "process_close");
    debug3("request %u: close handle %u", id, (unsigned)handle);
    handle_log_close(handle, "");
    int ret = handle_release(handle);
    send_status(id, ret == -1 ? (uint32_t)errno_to_status(errno) : SSH_FX_OK);
}

void process_read(uint32_t id)
{
    int handle, r;
    uint64_t off;
    uint32_t len;

    if ((r = handle_lookup(session.iqueue, &handle)) != 0 || (r = sshbuf_get_u64(session.iqueue, &off)) != 0 ||
        (r = sshbuf_get_u32(session.iqueue, &len)) != 0)
        fatal_fr(r, "process_read");

    const char *name = handle_name(handle);
    debug("request %u: read \"%s\" (handle %d) off %llu len %d", id, name != nullptr ? name : "", handle,
          (unsigned long long)off, (int)len);
    if (len > SFTP_MAX_READ_LENGTH) {
        len = SFTP_MAX_READ_LENGTH;
        debug2("read change len %d", (int)len);
    }
    if (!handle_is_file(handle)) {
        send_status(id, SSH_FX_FAILURE);
        return;
    }
    int fd = handle_fd(handle);
    if (lseek(fd, (off_t)off, SEEK_SET) == -1) {
        error("process_read: seek failed");
        send_status(id, (uint32_t)errno_to_status(errno));
        return;
    }
    // The hot path of downloads: the DATA reply is built in place at the
    // end of the output queue and the bytes are read straight into it, the
    // same bytes send_msg would queue, without copying them twice more.
    constexpr size_t header = 4 + 1 + 4 + 4;  // length, type, id, data length
    unsigned char *dst;
    if ((r = sshbuf_reserve(session.oqueue, header + (size_t)len, &dst)) != 0)
        fatal_fr(r, "send_msg");
    ssize_t ret = read(fd, dst + header, len);
    int saved_errno = errno;
    size_t unused = ret > 0 ? len - (size_t)ret : header + (size_t)len;
    if ((r = sshbuf_consume_end(session.oqueue, unused)) != 0)
        fatal_fr(r, "send_msg");
    if (ret <= 0) {
        send_status(id, ret == 0 ? SSH_FX_EOF : (uint32_t)errno_to_status(saved_errno));
        return;
    }
    put_u32(dst, (uint32_t)(1 + 4 + 4 + (size_t)ret));
    dst[4] = SSH_FXP_DATA;
    put_u32(dst + 5, id);
    put_u32(dst + 9, (uint32_t)ret);
    debug("request %u: sent data len %d", id, (int)ret);
    handle_add_read(handle, (uint64_t)ret);
}

void process_write(uint32_t id)
{
    int handle, r;
    uint64_t off;
    const unsigned char *data;
    size_t len;

    if ((r = handle_lookup(session.iqueue, &handle)) != 0 || (r = sshbuf_get_u64(session.iqueue, &off)) != 0 ||
        (r = sshbuf_get_string_direct(session.iqueue, &data, &len)) != 0)
        fatal_fr(r, "process_write");

    const char *name = handle_name(handle);
    debug("request %u: write \"%s\" (handle %d) off %llu len %zu", id, name != nullptr ? name : "", handle,
          (unsigned long long)off, len);
    if (!handle_is_file(handle)) {
        send_status(id, SSH_FX_FAILURE);
        return;
    }
    int fd = handle_fd(handle);
    if (!(handle_open_flags(handle) & O_APPEND) && lseek(fd, (off_t)off, SEEK_SET) == -1) {
        int saved_errno = errno;
        error("process_write: seek failed");
        send_status(id, (uint32_t)errno_to_status(saved_errno));
        return;
    }
    ssize_t ret = write(fd, data, len);
    if (ret == -1) {
        int saved_errno = errno;
        error("process_write: write failed");
        send_status(id, (uint32_t)errno_to_status(saved_errno));
        return;
    }
    if ((size_t)ret == len) {
        handle_add_written(handle, (uint64_t)ret);
        send_status(id, SSH_FX_OK);
    } else {
        debug2("nothing at all written");
        send_status(id, SSH_FX_FAILURE);
    }
}

namespace {

void process_do_stat(uint32_t id, int do_lstat)
{
    malloc_owner<char> path = read_path("process_do_stat");
    debug3("request %u: %sstat", id, do_lstat ? "l" : "");
    verbose("%sstat name \"%s\"", do_lstat ? "l" : "", path.get());
    struct stat st;
    if ((do_lstat ? lstat(path.get(), &st) : stat(path.get(), &st)) == -1) {
        send_status(id, (uint32_t)errno_to_status(errno));
        return;
    }
    struct file_attrs a;
    stat_to_attrs(&st, &a);
    send_attrib(id, &a);
}

} // namespace

void process_lstat(uint32_t id)
{
    process_do_stat(id, 1);
}

void process_stat(uint32_t id)
{
    process_do_stat(id, 0);
}

void process_fstat(uint32_t id)
{
    int handle, r;

    if ((r = handle_lookup(session.iqueue, &handle)) != 0)
        fatal_fr(r, "process_fstat");
    const char *name = handle_name(handle);
    debug("request %u: fstat \"%s\" (handle %u)", id, name != nullptr ? name : "", (unsigned)handle);
    if (!handle_is_file(handle)) {
        send_status(id, SSH_FX_FAILURE);
        return;
    }
    struct stat st;
    if (fstat(handle_fd(handle), &st) == -1) {
        send_status(id, (uint32_t)errno_to_status(errno));
        return;
    }
    struct file_attrs a;
    stat_to_attrs(&st, &a);
    send_attrib(id, &a);
}

namespace {

// The modification time as local time for the log, "" when it cannot be shown.
void modtime_text(uint32_t mtime, char *buf, size_t len)
{
    time_t t = mtime;
    struct tm tm;
    buf[0] = '\0';
    if (localtime_r(&t, &tm) == nullptr || strftime(buf, len, "%Y%m%d-%H:%M:%S", &tm) == 0)
        buf[0] = '\0';
}

void times_of(const struct file_attrs *a, struct timeval tv[2])
{
    tv[0].tv_sec = a->atime;
    tv[0].tv_usec = 0;
    tv[1].tv_sec = a->mtime;
    tv[1].tv_usec = 0;
}

} // namespace

void process_setstat(uint32_t id)
{
    struct file_attrs a;
    int r;

    malloc_owner<char> path = read_path("process_setstat");
    if ((r = decode_attrib(session.iqueue, &a)) != 0)
        fatal_fr(r, "process_setstat");

    debug("request %u: setstat name \"%s\"", id, path.get());
    uint32_t status = SSH_FX_OK;
    if (a.flags & SSH_FILEXFER_ATTR_SIZE) {
        logit("set \"%s\" size %llu", path.get(), (unsigned long long)a.size);
        if (truncate(path.get(), (off_t)a.size) == -1)
            status = (uint32_t)errno_to_status(errno);
    }
    if (a.flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
        logit("set \"%s\" mode %04o", path.get(), a.perm);
        if (chmod(path.get(), a.perm & 07777) == -1)
            status = (uint32_t)errno_to_status(errno);
    }
    if (a.flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        char buf[64];
        modtime_text(a.mtime, buf, sizeof(buf));
        logit("set \"%s\" modtime %s", path.get(), buf);
        struct timeval tv[2];
        times_of(&a, tv);
        if (utimes(path.get(), tv) == -1)
            status = (uint32_t)errno_to_status(errno);
    }
    if (a.flags & SSH_FILEXFER_ATTR_UIDGID) {
        logit("set \"%s\" owner %lu group %lu", path.get(), (unsigned long)a.uid, (unsigned long)a.gid);
        if (chown(path.get(), a.uid, a.gid) == -1)
            status = (uint32_t)errno_to_status(errno);
    }
    send_status(id, status);
}

void process_fsetstat(uint32_t id)
{
    struct file_attrs a;
    int handle, r;

    if ((r = handle_lookup(session.iqueue, &handle)) != 0 || (r = decode_attrib(session.iqueue, &a)) != 0)
        fatal_fr(r, "process_fsetstat");

    debug("request %u: fsetstat handle %d", id, handle);
    if (!handle_is_file(handle)) {
        send_status(id, SSH_FX_FAILURE);
        return;
    }
    int fd = handle_fd(handle);
    const char *name = handle_name(handle);
    uint32_t status = SSH_FX_OK;
    if (a.flags & SSH_FILEXFER_ATTR_SIZE) {
        logit("set \"%s\" size %llu", name, (unsigned long long)a.size);
        if (ftruncate(fd, (off_t)a.size) == -1)
            status = (uint32_t)errno_to_status(errno);
    }
    if (a.flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
        logit("set \"%s\" mode %04o", name, a.perm);
        if (fchmod(fd, a.perm & 07777) == -1)
            status = (uint32_t)errno_to_status(errno);
    }
    if (a.flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        char buf[64];
        modtime_text(a.mtime, buf, sizeof(buf));
        logit("set \"%s\" modtime %s", name, buf);
        struct timeval tv[2];
        times_of(&a, tv);
        if (futimes(fd, tv) == -1)
            status = (uint32_t)errno_to_status(errno);
    }
    if (a.flags & SSH_FILEXFER_ATTR_UIDGID) {
        logit("set \"%s\" owner %lu group %lu", name, (unsigned long)a.uid, (unsigned long)a.gid);
        if (fchown(fd, a.uid, a.gid) == -1)
            status = (uint32_t)errno_to_status(errno);
    }
    send_status(id, status);
}
