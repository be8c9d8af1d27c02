#include "wrapper/connfilterd_main.h"

#include "platform/program/long_options.h"
#include "wrapper/daemon_path.h"

#include <syslog.h>
#include HOST_ACCESS_HEADER   // the host-access library (wrapper/CMakeLists.txt)
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// Severities that the host-access library reads from its host program.
int allow_severity = LOG_INFO;
int deny_severity = LOG_WARNING;

namespace {

const program_usage connfilterd_usage{
    "connfilterd",
    "usage: connfilterd --help | --version\n"
    "       daemon [argument ...]\n"
    "  (the second form as the super-server runs it: argv[0] names the daemon)\n",
    "    daemon               the real daemon: an absolute path, or a name in /usr/libexec\n"
    "    argument ...         the daemon's own arguments, passed on unchanged\n"};

// Run under its own name: answers --help and --version; anything else is
// refused, since the wrapper would only execute itself again.
int run_by_hand(int argc, char **argv)
{
    int status = take_long_options(argc, argv, connfilterd_usage, nullptr, 0);
    if (status != long_options_proceed)
        return status;
    static const char refusal[] = "no daemon to run: argv[0] names connfilterd itself";
    std::fprintf(stderr, "connfilterd: %s\n", refusal);
    print_usage(stderr, connfilterd_usage, nullptr, 0);
    openlog(WRAPPER_NAME, LOG_PID, LOG_DAEMON);
    syslog(LOG_ERR, "error: %s", refusal);
    closelog();
    return 1;
}

} // namespace

int connfilterd_main(int argc, char **argv)
{
    if (argc < 1 || argv[0] == nullptr) {
        std::fprintf(stderr, "connfilterd: no daemon to run: empty argument vector\n");
        return 1;
    }
    // Every argument of a wrapped daemon is its own: long options are
    // looked for only when no daemon is named.
    if (names_the_wrapper(argv[0]))
        return run_by_hand(argc, argv);

    char path[DAEMON_PATH_SIZE];
    const char *service = resolve_daemon(argv[0], path);
    argv[0] = const_cast<char *>(service);

    openlog(service, LOG_PID, LOG_DAEMON);

    struct request_info request;
    request_init(&request, RQ_DAEMON, service, RQ_FILE, 0, 0);
    sock_host(&request);

    syslog(allow_severity, "connect from %s (%s)", eval_client(&request),
           eval_hostaddr(request.client));

    closelog();
    execv(path, argv);

    // closelog() forgets the identity: open the log again to report the
    // failure under the service's name.
    int saved = errno;
    openlog(service, LOG_PID, LOG_DAEMON);
    errno = saved;
    syslog(LOG_ERR, "error: cannot execute %s: %m", path);
    clean_exit(&request);
    return 1;
}
