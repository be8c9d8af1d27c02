// A pid file that is also the lock keeping a daemon to one instance: the
// file is locked for the daemon's whole life (the lock passes to the child
// that a detach forks, since it belongs to the open file, not the process),
// and a second instance finds it locked and learns the first one's pid.
#pragma once

#include "platform/owners/unique_fd.h"

#include <sys/types.h>

#include <string>

class pid_lock {
public:
    enum class outcome {
        locked,          // ours now
        held,            // another process holds it: holder() names it
        failed,          // could not open or lock it: error() tells why
    };

    // Opens `path` (created with mode 0644; a symbolic link or anything but
    // a regular file is refused) and locks it without waiting.
    outcome acquire(const char *path);

    pid_t holder() const { return holder_; }   // 0 when the file names none
    int error() const { return error_; }
    // acquire() failed for want of rights (EACCES or EPERM): the daemon was
    // started by a user who may not write its pid file.
    bool lacks_privilege() const;
    bool held_by_us() const { return static_cast<bool>(fd_); }
    const std::string &path() const { return path_; }
    // What a daemon reports after acquire() answered `held`: "already
    // running as process <pid> (<path> is locked)", without the pid when
    // the file names none.
    std::string held_text() const;

    // Replaces the file's content with "<pid>\n". 0, or -1 with errno.
    int write_pid(pid_t pid);

    // Removes the file if it is still the one this lock holds (empties it
    // when it may not be removed), then lets the lock go. The destructor only lets it go: a pid file left behind
    // by a crash is found unlocked, so it never stops the next start.
    void remove();

private:
    unique_fd fd_;
    std::string path_;
    pid_t holder_ = 0;
    int error_ = 0;
};
