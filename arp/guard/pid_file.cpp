#include "arp/guard/pid_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "arp/guard/guard_log.h"
#include "arp/guard/guard_text.h"

int check_pid_file(guard_state &g)
{
    const char *path = g.opt.pid_file.c_str();
    struct stat st;
    if (stat(path, &st) != 0) {
        if (errno == ENOENT)
            return GUARD_OK;
        log_message(g, LOG_ERROR, strfmt("stat(%s):", path).c_str(), std::strerror(errno));
        return GUARD_EXIT;
    }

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
        if (kill(pid, 0) != 0 && errno == ESRCH) {
            log_message(g, LOG_WARNING, strfmt("Removing stale pid: %u", static_cast<unsigned>(pid)).c_str(), "");
            if (unlink(path) != 0)
                log_message(g, LOG_NOTICE, strfmt("unlink(%s):", path).c_str(), std::strerror(errno));
            return GUARD_OK;
        }
        log_message(g, LOG_ERROR, strfmt("Already running, pid: %u", static_cast<unsigned>(pid)).c_str(), "");
        return GUARD_EXIT;
    }
    log_message(g, LOG_ERROR, strfmt("Wrong pid file found: %s", path).c_str(), "");
    return GUARD_EXIT;
}

int write_pid_file(guard_state &g)
{
    const char *path = g.opt.pid_file.c_str();
    file_owner f{std::fopen(path, "w")};
    if (!f) {
        log_message(g, LOG_ERROR, strfmt("fopen(%s):", path).c_str(), std::strerror(errno));
        return GUARD_EXIT;
    }
    std::fprintf(f.get(), "%d\n", static_cast<int>(getpid()));
    g.pid_written = true;
    return GUARD_OK;
}
