// Setting a user's login context on Linux.
#include "platform/login_context/login_context.h"

#include "platform/text_file/text_file.h"

#include <cerrno>
#include <cstdlib>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// login.defs is a few kilobytes; anything past this is not read.
constexpr size_t login_defs_max_bytes = 64 * 1024;

// What can be read of it; without the file, the defaults apply.
std::string read_login_defs()
{
    std::string text;
    read_text_file(login_defs_path, login_defs_max_bytes, &text);
    return text;
}

int set_env(const char *name, const char *value)
{
    return setenv(name, value ? value : "", 1);
}

} // namespace

int login_context_set(const struct passwd *pwd, uid_t uid, unsigned flags)
{
    if (pwd == nullptr) {
        errno = EINVAL;
        return -1;
    }
    std::string defs;
    if (flags & (LOGIN_SETUMASK | LOGIN_SETPATH))
        defs = read_login_defs();

    if (flags & LOGIN_SETPRIORITY) {
        if (setpriority(PRIO_PROCESS, 0, login_default_priority) != 0)
            return -1;
    }
    if (flags & LOGIN_SETUMASK)
        umask(login_defs_umask(defs));
    if (flags & LOGIN_SETGROUP) {
        if (setgid(pwd->pw_gid) != 0)
            return -1;
        if (initgroups(pwd->pw_name, pwd->pw_gid) != 0)
            return -1;
    }
    // LOGIN_SETLOGIN, LOGIN_SETRESOURCES, LOGIN_SETMAC, LOGIN_SETCPUMASK and
    // LOGIN_SETLOGINCLASS: nothing to do on Linux (see the header).
    if (flags & LOGIN_SETPATH) {
        if (setenv("PATH", login_defs_path_for(defs, uid).c_str(), 1) != 0)
            return -1;
    }
    if (flags & LOGIN_SETENV) {
        const char *shell = pwd->pw_shell && *pwd->pw_shell ? pwd->pw_shell : "/bin/sh";
        if (set_env("HOME", pwd->pw_dir) != 0 || set_env("SHELL", shell) != 0 ||
            set_env("USER", pwd->pw_name) != 0 || set_env("LOGNAME", pwd->pw_name) != 0)
            return -1;
    }
    // The user id last: everything above may need the privileges it drops.
    if (flags & LOGIN_SETUSER) {
        if (setuid(uid) != 0)
            return -1;
    }
    return 0;
}
