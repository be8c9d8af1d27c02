#include "boot/server/file_watch.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

// A directory on a path: its entries.  No event of the files in it: asking
// for those makes the kernel mark every cached entry of the directory, each
// time the watch is added or removed (the file itself is watched instead).
// A change of the directory's own mode is not asked for either: the server
// runs as root, which no mode keeps from a path.
constexpr uint32_t directory_events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// The file itself, whichever of its links is written.
constexpr uint32_t file_events = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF |
                                 IN_MOVE_SELF | IN_DONT_FOLLOW;

// A mount point as the mount table writes it: space, tab, newline and
// backslash as three octal digits after a backslash.
static std::string unescape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                     (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "id path" of every mount; false when the table cannot be read.
static bool read_mounts(int fd, std::set<std::string> &points)
{
    std::string table;
    char buffer[8192];
    if (lseek(fd, 0, SEEK_SET) < 0)
        return false;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        table.append(buffer, static_cast<size_t>(n));
    }
    points.clear();
    size_t line = 0;
    while (line < table.size()) {
        size_t end = table.find('\n', line);
        if (end == std::string::npos)
            end = table.size();
        // mount id, parent id, device, root, mount point, ...
        std::string fields[5];
        size_t at = line;
        for (std::string &f : fields) {
            size_t space = table.find(' ', at);
            if (space == std::string::npos || space > end)
                space = end;
            f = table.substr(at, space - at);
            at = space + 1;
        }
        points.insert(fields[0] + " " + unescape(fields[4]));
        line = end + 1;
    }
    return true;
}

void file_watch_open(file_watch &w)
{
    w.inotify.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    w.mounts.reset(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!w.mounts || !read_mounts(w.mounts.get(), w.mount_points))
        w.inotify.reset();   // a mount could go unseen: watch nothing
}

file_watch &server_file_watch()
{
    static file_watch w = [] {
        file_watch made;
        file_watch_open(made);
        return made;
    }();
    return w;
}

// File systems whose every change is made by this machine's kernel, which
// raises the events.
static bool local_file_system(const char *path)
{
    struct statfs fs;
    if (statfs(path, &fs) < 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:       // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// The names of a path after its start ("/" or "."); false for a path with
// "..", which a watch by name cannot follow, or with no name at all.
static bool split_path(const char *path, std::vector<std::string> &names)
{
    const char *p = path;
    while (*p) {
        while (*p == '/')
            p++;
        const char *end = std::strchr(p, '/');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        std::string name(p, len);
        if (name == "..")
            return false;
        if (!name.empty() && name != ".")
            names.push_back(name);
        p += len;
    }
    return !names.empty();
}

static int add_one(file_watch &w, const std::string &path, uint32_t events)
{
    if (!local_file_system(path.c_str()))
        return -1;
    return inotify_add_watch(w.inotify.get(), path.c_str(), events);
}

// A directory watched in this generation still holds what it held when it
// was first watched, or an event would have ended the generation.  `next`
// is the name the path goes on with; null where the path ends in it.
// Gives the directory's device, or null where it cannot be watched.
static const dev_t *add_directory(file_watch &w, const std::string &path, const std::string *next)
{
    auto known = w.dirs.find(path);
    if (known == w.dirs.end()) {
        struct stat st;
        int wd = add_one(w, path, directory_events);
        if (wd < 0 || stat(path.c_str(), &st) < 0)
            return nullptr;
        known = w.dirs.emplace(path, file_watch::directory{wd, st.st_dev}).first;
    }
    file_watch::watched &d = w.watches[known->second.wd];
    if (next)
        d.names.insert(*next);
    else
        d.any_name = true;
    return &known->second.dev;
}

int file_watch_add(file_watch &w, const char *path, struct stat *found)
{
    if (!w.inotify)
        return watch_refused;
    std::vector<std::string> names;
    if (!split_path(path, names))
        return watch_refused;
    w.relative = w.relative || path[0] != '/';
    std::string at = path[0] == '/' ? "/" : ".";
    struct stat st;
    for (size_t i = 0; i + 1 < names.size(); i++) {
        // The directory is watched before its entry is looked at.
        if (!add_directory(w, at, &names[i]))
            return watch_refused;
        at += (at.back() == '/' ? "" : "/") + names[i];
        if (w.dirs.count(at))
            continue;   // watched as a directory (not a link) in this generation
        if (lstat(at.c_str(), &st) < 0)
            return errno == ENOENT ? watch_missing : watch_refused;
        if (!S_ISDIR(st.st_mode))
            return watch_refused;
    }
    const dev_t *dir_dev = add_directory(w, at, nullptr);
    if (!dir_dev)
        return watch_refused;
    dev_t dir = *dir_dev;
    at += (at.back() == '/' ? "" : "/") + names.back();
    // The file is watched before it is looked at; a missing one is watched
    // for in its directory.
    int wd = inotify_add_watch(w.inotify.get(), at.c_str(), file_events);
    if (wd < 0)
        return errno == ENOENT ? watch_missing : watch_refused;
    w.watches[wd].file = true;
    w.files.insert(at);
    if (lstat(at.c_str(), &st) < 0)
        return errno == ENOENT ? watch_missing : watch_refused;
    // Not a link, and where it is mounted apart from its directory, local.
    if (S_ISLNK(st.st_mode) || (st.st_dev != dir && !local_file_system(at.c_str())))
        return watch_refused;
    if (found)
        *found = st;
    return watch_found;
}

// Whether an event may change what a watched path names or holds.
static bool concerns(const file_watch &w, const inotify_event *ev)
{
    if (ev->mask & IN_Q_OVERFLOW)
        return true;
    auto found = w.watches.find(ev->wd);
    if (found == w.watches.end())
        return false;           // a watch of an ended generation
    const file_watch::watched &o = found->second;
    if (o.file || (ev->mask & (IN_IGNORED | IN_UNMOUNT | IN_DELETE_SELF | IN_MOVE_SELF)))
        return true;
    return o.any_name || (ev->len && o.names.count(ev->name));
}

// Takes every queued event; true when one concerns a watched path (or
// reading failed).
static bool drain(const file_watch &w)
{
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    for (;;) {
        ssize_t n = read(w.inotify.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return any;
        if (n <= 0)
            return true;
        for (ssize_t at = 0; at < n;) {
            auto *ev = reinterpret_cast<const inotify_event *>(buffer + at);
            any = any || concerns(w, ev);
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
}

void file_watch_reset(file_watch &w)
{
    if (w.inotify) {
        for (const auto &[wd, what] : w.watches)
            inotify_rm_watch(w.inotify.get(), wd);
    }
    w.watches.clear();
    w.dirs.clear();
    w.files.clear();
    w.relative = false;
    if (w.inotify)
        drain(w);   // what is queued now belongs to the ended generation
    w.generation++;
}

// True when path is the mount point or lies below it.
static bool under(const std::string &path, const std::string &point)
{
    return path.compare(0, point.size(), point) == 0 &&
           (path.size() == point.size() || point == "/" || path[point.size()] == '/');
}

// Whether the mounts changed since they were last read on a watched path:
// a mount made, removed or moved at one of its directories or at a file.
static bool mounts_changed_on_paths(file_watch &w)
{
    std::set<std::string> now;
    if (!read_mounts(w.mounts.get(), now))
        return true;
    std::vector<std::string> changed;
    std::set_symmetric_difference(now.begin(), now.end(), w.mount_points.begin(), w.mount_points.end(),
                                  std::back_inserter(changed));
    w.mount_points = std::move(now);
    if (!changed.empty() && w.relative)
        return true;
    for (const std::string &entry : changed) {
        std::string point = entry.substr(entry.find(' ') + 1);
        for (const auto &[dir, what] : w.dirs)
            if (under(dir, point))
                return true;
        for (const std::string &file : w.files)
            if (under(file, point))
                return true;
    }
    return false;
}

void file_watch_collect(file_watch &w)
{
    if (!w.inotify)
        return;
    pollfd fds[2] = {{w.inotify.get(), POLLIN, 0}, {w.mounts.get(), POLLPRI, 0}};
    if (poll(fds, 2, 0) == 0)
        return;
    // Both are looked at: each read brings its own record up to date.
    bool mounts = (fds[1].revents & (POLLPRI | POLLERR)) && mounts_changed_on_paths(w);
    bool events = (fds[0].revents & POLLIN) && drain(w);
    if (mounts || events || (fds[0].revents & ~POLLIN))
        file_watch_reset(w);
}
