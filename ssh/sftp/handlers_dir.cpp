// Handlers of directory listing and of requests that name paths.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/owners/owners.h"
#include "ssh/common/checked_alloc.h"
#include "ssh/common/log.h"
#include "ssh/common/process.h"
#include "ssh/common/sshbuf.h"
#include "ssh/sftp/file_attrs.h"
#include "ssh/sftp/handle_table.h"
#include "ssh/sftp/handlers.h"
#include "ssh/sftp/long_listing.h"
#include "ssh/sftp/path_expand.h"
#include "ssh/sftp/replies.h"
#include "ssh/sftp/session.h"
#include "ssh/sftp/status.h"

namespace {

void send_errno_status(uint32_t id, int ret)
{
    send_status(id, ret == -1 ? (uint32_t)errno_to_status(errno) : SSH_FX_OK);
}

// A NAME reply of one entry whose name and long name are both text.
void send_one_name(uint32_t id, const char *text)
{
    struct name_entry s;
    s.name = text;
    s.long_name = text;
    attrib_clear(&s.attrs);
    send_names(id, 1, &s);
}

// A path field; an empty one stands for ".".
malloc_owner<char> read_path_or_dot(const char *func)
{
    malloc_owner<char> path = read_path(func);
    if (path.get()[0] == '\0')
        path.reset(xstrdup("."));
    return path;
}

// A NAME reply with the form of path that resolve gives
// (_ssh_compat_realpath or resolve_path_to_be), or a STATUS when it fails.
void send_resolved(uint32_t id, const char *path, char *(*resolve)(const char *, char *))
{
    char resolved[PATH_MAX_SFTP];
    if (resolve(path, resolved) == nullptr) {
        send_status(id, (uint32_t)errno_to_status(errno));
        return;
    }
    send_one_name(id, resolved);
}

} // namespace

void process_opendir(uint32_t id)
{
    malloc_owner<char> path = read_path("process_opendir");
    debug3("request %u: opendir", id);
    logit("opendir \"%s\"", path.get());
    if (handle_table_full()) {
        debug("request %u: handle limit %u reached", id, handle_limit());
        send_status(id, SSH_FX_FAILURE);
        return;
    }
    dir_owner dirp(opendir(path.get()));
    if (dirp == nullptr) {
        send_status(id, (uint32_t)errno_to_status(errno));
        return;
    }
    int handle = handle_alloc(HANDLE_DIR, path.get(), 0, 0, dirp.get());
    if (handle < 0) {
        send_status(id, SSH_FX_FAILURE);
        return;
    }
    (void)dirp.release();  // the handle's now
    send_handle(id, handle);
}

void process_readdir(uint32_t id)
{
    int handle, r;

    if ((r = handle_lookup(session.request, &handle)) != 0)
        fatal_fr(r, "process_readdir");
    const char *path = handle_name(handle);
    debug("request %u: readdir \"%s\" (handle %d)", id, path != nullptr ? path : "", handle);
    if (!handle_is_dir(handle)) {
        send_status(id, SSH_FX_FAILURE);
        return;
    }
    DIR *dirp = handle_dir(handle);
    // The entries' texts are owned here until the reply is queued.
    std::vector<name_entry> stats;
    std::vector<malloc_owner<char>> texts;
    struct dirent *dp;
    char pathname[LONG_LISTING_MAX + 1];
    while ((dp = readdir(dirp)) != nullptr) {
        snprintf(pathname, sizeof(pathname), "%s%s%s", path, strcmp(path, "/") ? "/" : "", dp->d_name);
        struct stat st;
        if (lstat(pathname, &st) == -1)
            continue;
        name_entry e;
        stat_to_attrs(&st, &e.attrs);
        e.name = texts.emplace_back(xstrdup(dp->d_name)).get();
        e.long_name = texts.emplace_back(long_listing_line(dp->d_name, &st)).get();
        stats.push_back(e);
        if (stats.size() == SFTP_READDIR_MAX_ENTRIES)
            break;
    }
    if (!stats.empty())
        send_names(id, (int)stats.size(), stats.data());
    else
        send_status(id, SSH_FX_EOF);
}

void process_remove(uint32_t id)
{
    malloc_owner<char> path = read_path("process_remove");
    debug3("request %u: remove", id);
    logit("remove name \"%s\"", path.get());
    send_errno_status(id, unlink(path.get()));
}

void process_mkdir(uint32_t id)
{
    malloc_owner<char> path = read_path("process_mkdir");
    struct file_attrs a;
    int r;
    if ((r = decode_attrib(session.request, &a)) != 0)
        fatal_fr(r, "process_mkdir");
    mode_t mode = (a.flags & SSH_FILEXFER_ATTR_PERMISSIONS) ? (mode_t)(a.perm & 07777) : 0777;
    debug3("request %u: mkdir", id);
    logit("mkdir name \"%s\" mode 0%o", path.get(), (unsigned)mode);
    send_errno_status(id, mkdir(path.get(), mode));
}

void process_rmdir(uint32_t id)
{
    malloc_owner<char> path = read_path("process_rmdir");
    debug3("request %u: rmdir", id);
    logit("rmdir name \"%s\"", path.get());
    send_errno_status(id, rmdir(path.get()));
}

void process_realpath(uint32_t id)
{
    malloc_owner<char> path = read_path_or_dot("process_realpath");
    debug3("request %u: realpath", id);
    verbose("realpath \"%s\"", path.get());
    send_resolved(id, path.get(), _ssh_compat_realpath);
}

void process_extended_expand_path(uint32_t id)
{
    malloc_owner<char> path = read_path_or_dot("process_extended_expand_path");
    debug3("request %u: expand-path", id);
    verbose("expand-path \"%s\"", path.get());
    malloc_owner<char> expanded = expand_tilde(path.get(), session.session_user->pw_dir);
    if (expanded == nullptr) {
        send_status(id, (uint32_t)errno_to_status(errno));
        return;
    }
    // Also the name of a file about to be made, as a copy's target.
    send_resolved(id, expanded.get(), resolve_path_to_be);
}

void process_rename(uint32_t id)
{
    malloc_owner<char> oldpath = read_path("process_rename");
    malloc_owner<char> newpath = read_path("process_rename");
    debug3("request %u: rename", id);
    logit("rename old \"%s\" new \"%s\"", oldpath.get(), newpath.get());

    uint32_t status = SSH_FX_FAILURE;
    struct stat sb;
    if (lstat(oldpath.get(), &sb) == -1) {
        status = (uint32_t)errno_to_status(errno);
    } else if (S_ISREG(sb.st_mode)) {
        // Link, then unlink: a new name that exists makes link fail, so an
        // existing file is never replaced.
        if (link(oldpath.get(), newpath.get()) == -1) {
            if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EXDEV) {
                struct stat st;
                if (stat(newpath.get(), &st) == -1) {
                    if (rename(oldpath.get(), newpath.get()) == -1)
                        status = (uint32_t)errno_to_status(errno);
                    else
                        status = SSH_FX_OK;
                }
            } else {
                status = (uint32_t)errno_to_status(errno);
            }
        } else if (unlink(oldpath.get()) == -1) {
            status = (uint32_t)errno_to_status(errno);
            // The old name stays: take the new link away again.
            unlink(newpath.get());
        } else {
            status = SSH_FX_OK;
        }
    } else {
        struct stat st;
        if (stat(newpath.get(), &st) == -1) {
            if (rename(oldpath.get(), newpath.get()) == -1)
                status = (uint32_t)errno_to_status(errno);
            else
                status = SSH_FX_OK;
        }
    }
    send_status(id, status);
}

void process_readlink(uint32_t id)
{
    malloc_owner<char> path = read_path("process_readlink");
    debug3("request %u: readlink", id);
    verbose("readlink \"%s\"", path.get());
    char buf[LONG_LISTING_MAX + 1];
    ssize_t len = readlink(path.get(), buf, sizeof(buf) - 1);
    if (len == -1) {
        send_status(id, (uint32_t)errno_to_status(errno));
        return;
    }
    buf[len] = '\0';
    send_one_name(id, buf);
}

void process_symlink(uint32_t id)
{
    malloc_owner<char> oldpath = read_path("process_symlink");
    malloc_owner<char> newpath = read_path("process_symlink");
    debug3("request %u: symlink", id);
    logit("symlink old \"%s\" new \"%s\"", oldpath.get(), newpath.get());
    send_errno_status(id, symlink(oldpath.get(), newpath.get()));
}
