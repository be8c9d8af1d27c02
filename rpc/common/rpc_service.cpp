#include "rpc/common/rpc_service.h"

#include "rpc/common/rpc_loop.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <rpc/rpcb_clnt.h>

int from_superserver = 1;

namespace {

// The address buffer handed to getsockname when probing descriptor 0.
constexpr socklen_t probe_address_size = 128;

const rpc_daemon *running_daemon = nullptr;

void stop_on_signal(int)
{
    if (running_daemon)
        rpc_unregister_all(*running_daemon);
    exit(0);
}

[[noreturn]] void fail(const char *format, const char *arg)
{
    syslog(LOG_ERR, format, arg);
    exit(1);
}

} // namespace

int rpc_detect_superserver()
{
    union {
        struct sockaddr sa;
        unsigned char bytes[probe_address_size];
    } address;
    socklen_t len = sizeof address;
    if (getsockname(0, &address.sa, &len) < 0)
        from_superserver = 0;
    return from_superserver;
}

void rpc_unregister_all(const rpc_daemon &d)
{
    for (size_t i = 0; i < d.nversions; i++)
        rpcb_unset(d.program, d.versions[i].version, nullptr);
}

void rpc_service_start(const rpc_daemon &d, const rpc_start_options &opt)
{
    running_daemon = &d;
    rpc_detect_superserver();

    if (!from_superserver) {
        if (opt.detach && daemon(0, 0) < 0) {
            openlog(d.ident, d.syslog_options, LOG_DAEMON);
            syslog(LOG_ERR, "daemon: %m");
            exit(1);
        }
        rpc_unregister_all(d);
        if (d.unregister_on_signal) {
            static const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
            rpc_loop_on_signals(stop_signals, 3, stop_on_signal);
        }
    }

    if (opt.before_syslog)
        opt.before_syslog();
    openlog(d.ident, d.syslog_options, LOG_DAEMON);

    if (from_superserver) {
        SVCXPRT *transp = svc_tli_create(0, nullptr, nullptr, 0, 0);
        if (!transp) {
            syslog(LOG_ERR, "%s", d.transport_failure);
            exit(1);
        }
        for (size_t i = 0; i < d.nversions; i++)
            if (!svc_reg(transp, d.program, d.versions[i].version, d.dispatch, nullptr))
                fail(d.versions[i].register_failure, "(inetd)");
    } else {
        for (size_t i = 0; i < d.nversions; i++)
            if (!svc_create(d.dispatch, d.program, d.versions[i].version, "udp"))
                fail(d.versions[i].register_failure, "udp");
    }
}

void rpc_service_run(const rpc_daemon &d)
{
    // Requests the library answers without the dispatch routine end a
    // one-request instance as well.
    if (from_superserver && d.exit_after_request)
        rpc_loop_after_requests([] { exit(0); });
    rpc_loop_run();
    syslog(LOG_ERR, "svc_run returned");
    exit(1);
}

void rpc_request_done(const rpc_daemon &d)
{
    if (from_superserver && d.exit_after_request)
        exit(0);
}

void rpc_free_failure(const rpc_daemon &d)
{
    if (d.free_failure_on_stderr)
        fprintf(stderr, "%s: unable to free arguments\n", d.ident);
    else
        syslog(LOG_ERR, "unable to free arguments");
    exit(1);
}
