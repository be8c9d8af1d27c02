#include "rpc/common/rpc_service.h"

#include "platform/program/long_options.h"
#include "platform/program/pid_lock.h"
#include "rpc/common/rpc_loop.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <rpc/rpcb_clnt.h>

int from_superserver = 1;

namespace {

// The address buffer handed to getsockname when probing descriptor 0.
constexpr socklen_t probe_address_size = 128;

// A standalone daemon's pid file is "<this>/<ident>.pid".
constexpr const char *pid_directory = "/run";

// What start-up keeps for the rest of the daemon's life.
struct rpc_runtime {
    const rpc_daemon *daemon = nullptr;
    rpc_start_options options;
    bool attached = true;   // start-up failures still reach standard error
    pid_lock instance;      // standalone only
    pid_t lock_owner = 0;   // the process whose exit removes the pid file
};

rpc_runtime runtime;

void report(int priority, const char *format, va_list ap)
{
    int saved = errno;
    if (runtime.attached) {
        va_list copy;
        va_copy(copy, ap);
        const char *name = runtime.daemon ? runtime.daemon->ident : program_invocation_short_name;
        fprintf(stderr, "%s: ", name);
        errno = saved;
        vfprintf(stderr, format, copy);
        fputc('\n', stderr);
        va_end(copy);
    }
    errno = saved;
    vsyslog(priority, format, ap);
}

// The pid file goes with the process that wrote it, however that ends
// through exit(); forked children leave with _exit and keep it.
void remove_pid_file()
{
    if (runtime.instance.held_by_us() && getpid() == runtime.lock_owner)
        runtime.instance.remove();
}

void stop_on_signal(int)
{
    if (runtime.daemon)
        rpc_unregister_all(*runtime.daemon);
    exit(0);
}

void lock_instance(const rpc_daemon &d)
{
    std::string path = std::string(pid_directory) + "/" + d.ident + ".pid";
    switch (runtime.instance.acquire(path.c_str())) {
    case pid_lock::outcome::locked:
        runtime.lock_owner = getpid();
        atexit(remove_pid_file);
        return;
    case pid_lock::outcome::held:
        rpc_fatal("%s", runtime.instance.held_text().c_str());
    case pid_lock::outcome::failed:
        break;
    }
    int error = runtime.instance.error();
    rpc_fatal("cannot lock pid file %s: %s%s", path.c_str(), strerror(error),
              runtime.instance.lacks_privilege() ? " (it needs root)" : "");
}

} // namespace

rpc_start_options rpc_take_long_options(const rpc_daemon &d, int &argc, char **argv)
{
    bool foreground = false;
    const long_flag flags[] = {
        {"foreground", "stay attached to the terminal or service manager; a signal ends it cleanly",
         &foreground},
    };
    const program_usage usage = {d.ident, d.synopsis, d.option_lines};
    int status = take_long_options(argc, argv, usage, flags, 1);
    if (status != long_options_proceed)
        exit(status);
    rpc_start_options opt;
    opt.foreground = foreground;
    opt.detach = !foreground;
    return opt;
}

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

void rpc_service_claim(const rpc_daemon &d, const rpc_start_options &opt)
{
    runtime.daemon = &d;
    runtime.options = opt;
    // Under a super-server the standard descriptors are the request socket.
    runtime.attached = !rpc_detect_superserver();
    if (opt.before_syslog)
        opt.before_syslog();
    openlog(d.ident, d.syslog_options, LOG_DAEMON);
    // One of many instances a super-server starts: no lock of its own.
    if (!from_superserver)
        lock_instance(d);
}

void rpc_service_start(const rpc_daemon &d)
{
    if (!from_superserver) {
        rpc_unregister_all(d);
        if (d.unregister_on_signal || runtime.options.foreground) {
            static const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
            rpc_loop_on_signals(stop_signals, 3, stop_on_signal);
        }
    }

    if (from_superserver) {
        SVCXPRT *transp = svc_tli_create(0, nullptr, nullptr, 0, 0);
        if (!transp)
            rpc_fatal("%s", d.transport_failure);
        for (size_t i = 0; i < d.nversions; i++)
            if (!svc_reg(transp, d.program, d.versions[i].version, d.dispatch, nullptr))
                rpc_fatal(d.versions[i].register_failure, "(inetd)");
    } else {
        for (size_t i = 0; i < d.nversions; i++)
            if (!svc_create(d.dispatch, d.program, d.versions[i].version, "udp"))
                rpc_fatal(d.versions[i].register_failure, "udp");
    }
}

void rpc_service_run(const rpc_daemon &d)
{
    if (!from_superserver) {
        if (runtime.options.detach) {
            if (daemon(0, 0) < 0)
                rpc_fatal("daemon: %m");
            runtime.lock_owner = getpid();
        }
        if (runtime.instance.write_pid(getpid()) < 0)
            rpc_fatal("cannot write pid file %s: %m", runtime.instance.path().c_str());
    }
    runtime.attached = false;
    // Requests the library answers without the dispatch routine end a
    // one-request instance as well.
    if (from_superserver && d.exit_after_request)
        rpc_loop_after_requests([] { exit(0); });
    rpc_loop_run();
    syslog(LOG_ERR, "svc_run returned");
    exit(1);
}

void rpc_fatal(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    report(LOG_ERR, format, ap);
    va_end(ap);
    exit(1);
}

void rpc_warn(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    report(LOG_WARNING, format, ap);
    va_end(ap);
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
