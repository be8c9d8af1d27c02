// Handlers of the requests on open files and on single paths' status.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

namespace {

// Largest offset a file can have.
constexpr uint64_t MAX_FILE_OFFSET = (uint64_t)INT64_MAX;

} // namespace

malloc_owner<char> read_path(const char *func)
{
    malloc_owner<char> path;
    int r;
    if ((r = get_owned_cstring(session.request, &path)) != 0)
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
    if ((r = sshbuf_get_u32(session.request, &pflags)) != 0 || (r = decode_attrib(session.request, &a)) != 0)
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
    if (handle_table_full()) {
        debug("request %u: handle limit %u reached", id, handle_limit());
        send_status(id, SSH_FX_FAILURE);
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

    if ((r = handle_lookup(session.request, &handle)) != 0)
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

    if ((r = handle_lookup(session.request, &handle)) != 0 || (r = sshbuf_get_u64(session.request, &off)) != 0 ||
        (r = sshbuf_get_u32(session.request, &len)) != 0)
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
    if (off > MAX_FILE_OFFSET) {
        error("process_read: seek failed");  // no file offset is that large
        send_status(id, (uint32_t)errno_to_status(EINVAL));
        return;
    }
    // The hot path of downloads: the DATA reply is built in place at the
    // end of the output queue and the bytes are read straight into it, the
    // same bytes send_msg would queue, without copying them twice more.
    constexpr size_t header = 4 + 1 + 4 + 4;  // length, type, id, data length
    unsigned char *dst;
    if ((r = sshbuf_reserve(session.oqueue, header + (size_t)len, &dst)) != 0)
        fatal_fr(r, "send_msg");
    ssize_t ret = pread(fd, dst + header, len, (off_t)off);  // at the offset, without a seek of its own
    int saved_errno = errno;
    if (ret == -1 && saved_errno == ESPIPE)
        error("process_read: seek failed");  // the file cannot be sought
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

file_write file_write_begin(uint32_t id, int handle, uint64_t offset, size_t length)
{
    file_write w;
    w.id = id;
    w.handle = handle;
    w.offset = offset;
    const char *name = handle_name(handle);
    debug("request %u: write \"%s\" (handle %d) off %llu len %zu", id, name != nullptr ? name : "", handle,
          (unsigned long long)offset, length);
    if (!handle_is_file(handle)) {
        w.failure = SSH_FX_FAILURE;
    } else if ((handle_open_flags(handle) & O_APPEND) == 0 && offset > MAX_FILE_OFFSET) {
        error("process_write: seek failed");  // no file offset is that large
        w.failure = (uint32_t)errno_to_status(EINVAL);
    }
    return w;
}

void file_write_piece(file_write &w, const unsigned char *data, size_t n)
{
    if (w.failure != SSH_FX_OK)
        return;
    // Each piece goes to its offset in one call; an append handle writes at
    // the end whatever the offset.
    int fd = handle_fd(w.handle);
    bool append = (handle_open_flags(w.handle) & O_APPEND) != 0;
    ssize_t ret = append ? write(fd, data, n) : pwrite(fd, data, n, (off_t)w.offset);
    if (ret == -1) {
        int saved_errno = errno;
        if (!append && saved_errno == ESPIPE)
            error("process_write: seek failed");  // the file cannot be sought
        else
            error("process_write: write failed");
        w.failure = (uint32_t)errno_to_status(saved_errno);
    } else if ((size_t)ret != n) {
        debug2("nothing at all written");
        w.failure = SSH_FX_FAILURE;
    } else {
        w.offset += n;
        w.written += n;
    }
}

void file_write_end(const file_write &w)
{
    if (w.failure == SSH_FX_OK)
        handle_add_written(w.handle, w.written);
    send_status(w.id, w.failure);
}

void process_write(uint32_t id)
{
    int handle, r;
    uint64_t off;
    const unsigned char *data;
    size_t len;

    if ((r = handle_lookup(session.request, &handle)) != 0 || (r = sshbuf_get_u64(session.request, &off)) != 0 ||
        (r = sshbuf_get_string_direct(session.request, &data, &len)) != 0)
        fatal_fr(r, "process_write");
    file_write w = file_write_begin(id, handle, off, len);
    file_write_piece(w, data, len);
    file_write_end(w);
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

    if ((r = handle_lookup(session.request, &handle)) != 0)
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

// Where SETSTAT and its siblings change attributes: the path (following
// links), an open descriptor, or the path itself when it is a link.
enum attr_target { ATTRS_FOLLOW_PATH, ATTRS_ON_FD, ATTRS_NOFOLLOW_PATH };

// The system calls of the four attribute steps, one row per target.
struct attr_calls {
    int (*size)(const char *path, int fd, off_t size);  // nullptr: a size cannot be set
    int (*mode)(const char *path, int fd, mode_t mode);
    int (*times)(const char *path, int fd, const struct timeval tv[2]);
    int (*owner)(const char *path, int fd, uid_t uid, gid_t gid);
};

const attr_calls attr_call_table[] = {
    // ATTRS_FOLLOW_PATH
    {[](const char *p, int, off_t n) { return truncate(p, n); },
     [](const char *p, int, mode_t m) { return chmod(p, m); },
     [](const char *p, int, const struct timeval tv[2]) { return utimes(p, tv); },
     [](const char *p, int, uid_t u, gid_t g) { return chown(p, u, g); }},
    // ATTRS_ON_FD
    {[](const char *, int fd, off_t n) { return ftruncate(fd, n); },
     [](const char *, int fd, mode_t m) { return fchmod(fd, m); },
     [](const char *, int fd, const struct timeval tv[2]) { return futimes(fd, tv); },
     [](const char *, int fd, uid_t u, gid_t g) { return fchown(fd, u, g); }},
    // ATTRS_NOFOLLOW_PATH: a link has no size of its own
    {nullptr,
     [](const char *p, int, mode_t m) { return fchmodat(AT_FDCWD, p, m, AT_SYMLINK_NOFOLLOW); },
     [](const char *p, int, const struct timeval tv[2]) { return lutimes(p, tv); },
     [](const char *p, int, uid_t u, gid_t g) { return lchown(p, u, g); }},
};

// False when a asks for a step the target cannot take (a link's size).
bool attrs_settable(const struct file_attrs *a, attr_target how)
{
    return !(a->flags & SSH_FILEXFER_ATTR_SIZE) || attr_call_table[how].size != nullptr;
}

// Runs the size, mode, times and owner steps that a's flags ask for, in this
// order, each logged with name; a failing step gives its code and the later
// ones still run. The final status code.
uint32_t apply_attrs(const struct file_attrs *a, const char *name, attr_target how, const char *path, int fd)
{
    const attr_calls &calls = attr_call_table[how];
    uint32_t status = SSH_FX_OK;
    if ((a->flags & SSH_FILEXFER_ATTR_SIZE) && calls.size != nullptr) {
        logit("set \"%s\" size %llu", name, (unsigned long long)a->size);
        if (calls.size(path, fd, (off_t)a->size) == -1)
            status = (uint32_t)errno_to_status(errno);
    }
    if (a->flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
        logit("set \"%s\" mode %04o", name, a->perm);
        if (calls.mode(path, fd, a->perm & 07777) == -1)
            status = (uint32_t)errno_to_status(errno);
    }
    if (a->flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        char buf[64];
        modtime_text(a->mtime, buf, sizeof(buf));
        logit("set \"%s\" modtime %s", name, buf);
        struct timeval tv[2] = {{(time_t)a->atime, 0}, {(time_t)a->mtime, 0}};
        if (calls.times(path, fd, tv) == -1)
            status = (uint32_t)errno_to_status(errno);
    }
    if (a->flags & SSH_FILEXFER_ATTR_UIDGID) {
        logit("set \"%s\" owner %lu group %lu", name, (unsigned long)a->uid, (unsigned long)a->gid);
        if (calls.owner(path, fd, a->uid, a->gid) == -1)
            status = (uint32_t)errno_to_status(errno);
    }
    return status;
}

// SETSTAT and lsetstat: a path and attributes, the steps on the path as how
// says; what names the request in the debug line.
void setstat_on_path(uint32_t id, const char *func, const char *what, attr_target how)
{
    struct file_attrs a;
    int r;

    malloc_owner<char> path = read_path(func);
    if ((r = decode_attrib(session.request, &a)) != 0)
        fatal_fr(r, func);

    debug("request %u: %s name \"%s\"", id, what, path.get());
    if (!attrs_settable(&a, how)) {
        send_status(id, SSH_FX_OP_UNSUPPORTED);
        return;
    }
    send_status(id, apply_attrs(&a, path.get(), how, path.get(), -1));
}

} // namespace

void process_setstat(uint32_t id)
{
    setstat_on_path(id, "process_setstat", "setstat", ATTRS_FOLLOW_PATH);
}

void process_fsetstat(uint32_t id)
{
    struct file_attrs a;
    int handle, r;

    if ((r = handle_lookup(session.request, &handle)) != 0 || (r = decode_attrib(session.request, &a)) != 0)
        fatal_fr(r, "process_fsetstat");

    debug("request %u: fsetstat handle %d", id, handle);
    if (!handle_is_file(handle)) {
        send_status(id, SSH_FX_FAILURE);
        return;
    }
    send_status(id, apply_attrs(&a, handle_name(handle), ATTRS_ON_FD, nullptr, handle_fd(handle)));
}

void process_extended_lsetstat(uint32_t id)
{
    setstat_on_path(id, "process_extended_lsetstat", "lsetstat", ATTRS_NOFOLLOW_PATH);
}
