#include "rpc/bulletind/wall_service.h"

#include "rpc/common/rpc_dispatch.h"
#include "rpc/common/rpc_loop.h"
#include "rpc_proto/rwall.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

const char *wall_command = "/usr/bin/wall -n";

namespace {

const rpc_version_entry versions[] = {
    {WALLVERS, "unable to register (WALLPROG, WALLVERS, %s)"},
};

extern "C" void reap_children(int)
{
    int saved = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved;
}

// In the child: write the message to the broadcast command and wait for it.
[[noreturn]] void deliver(const char *message)
{
    signal(SIGCHLD, SIG_DFL); // let pclose collect the command itself
    rpc_loop_release_signals(); // the command must not inherit the loop's blocked signals
    FILE *pfp = popen(wall_command, "w");
    if (pfp) {
        fprintf(pfp, "\a\a%s", message);
        pclose(pfp);
    }
    _exit(0);
}

rpc_result wall_call(void *args, struct svc_req *)
{
    static char empty;
    char *message = *static_cast<char **>(args);
    if (fork() == 0)
        deliver(message ? message : "");
    // The reply goes out at once, whether or not the fork worked.
    return {as_xdrproc(xdr_void), &empty};
}

const rpc_procedure procedures[] = {
    {WALLPROC_WALL, as_xdrproc(xdr_wrapstring), wall_call, nullptr},
};

} // namespace

const rpc_daemon bulletind_daemon = {
    .ident = "bulletind",
    .program = WALLPROG,
    .versions = versions,
    .nversions = sizeof versions / sizeof versions[0],
    .lowest_version = WALLVERS,
    .highest_version = WALLVERS,
    .transport_failure = "couldn't create udp service.",
    .unregister_on_signal = false,
    .exit_after_request = true,
    .syslog_options = LOG_CONS | LOG_PID,
    .free_failure_on_stderr = false,
    .dispatch = bulletind_dispatch,
    .synopsis = "usage: bulletind [-n]\n",
    .option_lines = "    -n                   do not detach from the terminal\n",
};

bool parse_bulletind_args(int argc, char **argv, bulletind_options *opt)
{
    if (argc > 2)
        return false;
    if (argc == 2) {
        if (strcmp(argv[1], "-n") != 0)
            return false;
        opt->foreground = true;
    }
    return true;
}

bool drop_privileges()
{
    if (geteuid() != 0)
        return true;
    struct passwd *pw = getpwnam("nobody");
    uid_t uid = pw ? pw->pw_uid : getuid();
    gid_t gid = pw ? pw->pw_gid : getgid();
    // Leave root's groups behind with root's user id.
    if (setgroups(1, &gid) < 0 || setgid(gid) < 0 || setuid(uid) < 0)
        return false;
    return true;
}

void install_child_reaper()
{
    struct sigaction sa = {};
    sa.sa_handler = reap_children;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &sa, nullptr);
}

void bulletind_dispatch(struct svc_req *rq, SVCXPRT *xprt)
{
    rpc_dispatch(bulletind_daemon, procedures, sizeof procedures / sizeof procedures[0], rq,
                 xprt);
}
