#include "arp/probe/privilege_drop.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

static const char unprivileged_user[] = "nobody";
static const char chroot_user[] = "sshd";   // its home is an empty directory

// errno is left at 0 when the account simply does not exist.
static const char *lookup_error()
{
    return errno ? std::strerror(errno) : "no such user";
}

static void change_root(int verbosity, FILE *out)
{
    errno = 0;
    const passwd *pw = getpwnam(chroot_user);
    if (!pw) {
        if (verbosity >= 1)
            std::fprintf(out, "linkprobe: getpwnam(%s): %s", chroot_user, lookup_error());
        return;
    }
    std::string home = pw->pw_dir ? pw->pw_dir : "";
    if (chdir(home.c_str()) < 0) {
        if (verbosity >= 1)
            std::fprintf(out, "linkprobe: chdir(%s): %s", home.c_str(), std::strerror(errno));
        return;
    }
    if (chroot(home.c_str()) < 0) {
        if (verbosity >= 1)
            std::fprintf(out, "linkprobe: chroot(%s): %s", home.c_str(), std::strerror(errno));
        return;
    }
    if (verbosity > 1)
        std::fprintf(out, "linkprobe: Successfully chrooted to %s\n", home.c_str());
}

void drop_privileges(int verbosity, FILE *out)
{
    errno = 0;
    const passwd *pw = getpwnam(unprivileged_user);
    if (!pw) {
        if (verbosity >= 1)
            std::fprintf(out, "linkprobe: getpwnam(%s): %s\n", unprivileged_user, lookup_error());
        return;
    }
    // getpwnam's record is overwritten by the next look-up.
    uid_t uid = pw->pw_uid;
    gid_t gid = pw->pw_gid;

    change_root(verbosity, out);

    bool all_done = true;
    if (setgroups(0, nullptr) < 0) {
        all_done = false;
        if (verbosity >= 1)
            std::fprintf(out, "linkprobe: setgroups(0, NULL): %s\n", std::strerror(errno));
    }
    if (gid != 0 && setgid(gid) < 0) {
        all_done = false;
        if (verbosity >= 1)
            std::fprintf(out, "linkprobe: setgid(): %s\n", std::strerror(errno));
    }
    if (uid != 0 && setuid(uid) < 0) {
        all_done = false;
        if (verbosity >= 1)
            std::fprintf(out, "linkprobe: setuid(): %s\n", std::strerror(errno));
    }
    if (all_done && verbosity > 1)
        std::fprintf(out, "linkprobe: Successfully dropped uid/gid to %d/%d.\n",
                     static_cast<int>(uid), static_cast<int>(gid));
}
