// Start-up shared by the RPC host-information daemons: the long options,
// super-server detection on descriptor 0, the instance lock, port-mapper
// registration, detaching, syslog and the request loop, driven by one
// table of per-daemon differences. Everything that can fail is done while
// the daemon is still attached, so its failure reaches the terminal.
#pragma once

#include <cstddef>
#include <rpc/rpc.h>

// One version of a daemon's program, in registration order, with the
// message logged when it cannot be registered ("%s" is the transport).
struct rpc_version_entry {
    rpcvers_t version;
    const char *register_failure;
};

struct rpc_daemon {
    const char *ident;                 // syslog identity and program name
    rpcprog_t program;
    const rpc_version_entry *versions; // registration order
    size_t nversions;
    rpcvers_t lowest_version;          // for version-mismatch replies
    rpcvers_t highest_version;
    const char *transport_failure;     // super-server transport not created
    bool unregister_on_signal;         // SIGINT/SIGTERM/SIGHUP handler (standalone)
    bool exit_after_request;           // super-server instances serve one request
    int syslog_options;
    bool free_failure_on_stderr;       // "unable to free arguments" on stderr, not syslog
    void (*dispatch)(struct svc_req *, SVCXPRT *);
    const char *synopsis;              // "usage: ..." line(s) of --help
    const char *option_lines;          // one line per option or operand, or ""
};

// 1 while the daemon runs under the super-server with the request socket
// on descriptor 0; cleared by rpc_detect_superserver in standalone mode.
extern int from_superserver;

struct rpc_start_options {
    bool detach = true;                // standalone daemons leave the terminal
    bool foreground = false;           // --foreground: attached, and stopped cleanly by signals
    void (*before_syslog)() = nullptr; // runs in both modes just before openlog
};

// --help, --version and --foreground, before anything else looks at the
// command line: --help and --version end the process with status 0, an
// unknown long option with 1; --foreground is taken out of argv and into
// the options returned.
rpc_start_options rpc_take_long_options(const rpc_daemon &d, int &argc, char **argv);

// Sets from_superserver from descriptor 0 and returns it.
int rpc_detect_superserver();

// Detection, syslog and, standalone, the instance lock: a second instance
// ends here with status 1, before it touches the port mapper.
void rpc_service_claim(const rpc_daemon &d, const rpc_start_options &opt);

// After the claim: (standalone) removal of old registrations and the stop
// handler, then transports and registration.
void rpc_service_start(const rpc_daemon &d);

// Detaches (standalone, unless kept attached), writes the pid file and runs
// the request loop; logs "svc_run returned" and exits 1 if it ends.
[[noreturn]] void rpc_service_run(const rpc_daemon &d);

// A start-up failure: logged at LOG_ERR and, until the loop runs, printed
// on standard error after the daemon's name; the process exits with 1.
// "%m" stands for the system error text.
[[noreturn]] void rpc_fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A start-up warning, reported the same way at LOG_WARNING; goes on.
void rpc_warn(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Removes the registrations of every version from the port mapper.
void rpc_unregister_all(const rpc_daemon &d);

// Called after every request, whatever its outcome: a super-server
// instance of a one-request daemon leaves here with status 0.
void rpc_request_done(const rpc_daemon &d);

// The daemon could not free decoded arguments: report and exit 1.
[[noreturn]] void rpc_free_failure(const rpc_daemon &d);
