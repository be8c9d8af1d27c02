#include "platform/program/pid_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// The process id written in an open pid file, or 0.
pid_t read_pid(int fd)
{
    char text[32] = {};
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    char *end = nullptr;
    long pid = std::strtol(text, &end, 10);
    return (end != text && pid > 0) ? static_cast<pid_t>(pid) : 0;
}

} // namespace

pid_lock::outcome pid_lock::acquire(const char *path)
{
    path_ = path;
    holder_ = 0;
    error_ = 0;
    unique_fd fd(::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd) {
        error_ = errno;
        return outcome::failed;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = errno ? errno : EINVAL;
        return outcome::failed;
    }
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            holder_ = read_pid(fd.get());
            return outcome::held;
        }
        error_ = errno;
        return outcome::failed;
    }
    fd_ = std::move(fd);
    return outcome::locked;
}

bool pid_lock::lacks_privilege() const
{
    return error_ == EACCES || error_ == EPERM;
}

std::string pid_lock::held_text() const
{
    std::string text = "already running";
    if (holder_ > 0)
        text += " as process " + std::to_string(holder_);
    return text + " (" + path_ + " is locked)";
}

int pid_lock::write_pid(pid_t pid)
{
    char text[32];
    int n = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(pid));
    if (ftruncate(fd_.get(), 0) != 0)
        return -1;
    if (pwrite(fd_.get(), text, static_cast<size_t>(n), 0) != n)
        return -1;
    return 0;
}

void pid_lock::remove()
{
    if (!fd_)
        return;
    struct stat held, named;
    if (fstat(fd_.get(), &held) == 0 && lstat(path_.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
        ::unlink(path_.c_str()) != 0) {
        // A daemon that gave up root may not remove its file: emptied, it
        // names no process.
        (void)!ftruncate(fd_.get(), 0);
    }
    fd_.reset();
}
