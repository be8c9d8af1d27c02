#include "wrapper/connfilterd_main.h"

#include "wrapper/daemon_path.h"

#include <syslog.h>
#include <tcpd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// Severities that the host-access library reads from its host program.
int allow_severity = LOG_INFO;
int deny_severity = LOG_WARNING;

int connfilterd_main(int argc, char **argv)
{
    if (argc < 1 || argv[0] == nullptr) {
        std::fprintf(stderr, "connfilterd: no daemon to run: empty argument vector\n");
        return 1;
    }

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
