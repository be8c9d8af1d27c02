#include "arp/guard/pid_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "arp/guard/guard_log.h"
#include "arp/guard/guard_text.h"

namespace {

// The number an existing pid file names: a running process refuses the
// start, one that no longer exists leaves a stale file to take over.
int check_named_pid(guard_state &g, const char *path)
{
    int pid = 0;
    bool have_pid = false;
    if (file_owner f{std::fopen(path, "r")}) {
        have_pid = std::fscanf(f.get(), "%d", &pid) == 1;
    } else {
        log_message(g, LOG_WARNING, strfmt("fopen(%s):", path).c_str(), std::strerror(errno));
    }

    // Only a positive number names a process; 0 or a negative number (a
    // process group to kill()) make the file as unusable as no number.
    if (have_pid && pid > 0) {
        if (pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH)) {
            // Overwritten below: the file is ours and locked already.
            log_message(g, LOG_WARNING, strfmt("Removing stale pid: %u", static_cast<unsigned>(pid)).c_str(), "");
            return GUARD_OK;
        }
        log_message(g, LOG_ERROR, strfmt("Already running, pid: %u", static_cast<unsigned>(pid)).c_str(), "");
        return GUARD_EXIT;
    }
    log_message(g, LOG_ERROR, strfmt("Wrong pid file found: %s", path).c_str(), "");
    return GUARD_EXIT;
}

bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int take_pid_file(guard_state &g)
{
    const char *path = g.opt.pid_file.c_str();
    struct stat st;
    bool existed = stat(path, &st) == 0;
    if (!existed && errno != ENOENT) {
        log_message(g, LOG_ERROR, strfmt("stat(%s):", path).c_str(), std::strerror(errno));
        return GUARD_EXIT;
    }
    switch (g.pid.acquire(path)) {
    case pid_lock::outcome::locked:
        break;
    case pid_lock::outcome::held:
        log_message(g, LOG_ERROR, strfmt("Already running, pid: %u", static_cast<unsigned>(g.pid.holder())).c_str(),
                    "");
        return GUARD_EXIT;
    case pid_lock::outcome::failed:
        log_message(g, LOG_ERROR, strfmt("fopen(%s):", path).c_str(), std::strerror(g.pid.error()));
        return GUARD_EXIT;
    }
    if (stat(path, &g.pid_file_id) != 0)
        g.pid_file_id = {};
    if (existed) {
        int rc = check_named_pid(g, path);
        if (rc < 0)
            return rc;
    }
    return write_pid_file(g, getpid());
}

int write_pid_file(guard_state &g, pid_t pid)
{
    if (g.pid.write_pid(pid) != 0) {
        log_message(g, LOG_ERROR, strfmt("write(%s):", g.opt.pid_file.c_str()).c_str(), std::strerror(errno));
        return GUARD_EXIT;
    }
    return GUARD_OK;
}

void remove_pid_file(guard_state &g)
{
    if (!g.pid.held_by_us())
        return;
    const char *path = g.opt.pid_file.c_str();
    g.pid.remove();
    // Still there as our file: it could not be unlinked (after -s, in a
    // directory of root's). Asked again, to say why.
    struct stat st;
    if (lstat(path, &st) == 0 && same_file(st, g.pid_file_id) && unlink(path) != 0)
        log_message(g, LOG_NOTICE, strfmt("unlink(%s):", path).c_str(), std::strerror(errno));
}
