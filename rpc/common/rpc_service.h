// Start-up shared by the RPC host-information daemons: super-server
// detection on descriptor 0, detaching, port-mapper registration, syslog
// and the request loop, driven by one table of per-daemon differences.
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
    const char *ident;                 // syslog identity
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
};

// 1 while the daemon runs under the super-server with the request socket
// on descriptor 0; cleared by rpc_detect_superserver in standalone mode.
extern int from_superserver;

struct rpc_start_options {
    bool detach = true;                // standalone daemons leave the terminal
    void (*before_syslog)() = nullptr; // runs in both modes just before openlog
};

// Sets from_superserver from descriptor 0 and returns it.
int rpc_detect_superserver();

// Everything up to the request loop: detection, detaching, removal of old
// registrations, the signal handler, syslog, transports and registration.
// Failures are logged and end the process with status 1.
void rpc_service_start(const rpc_daemon &d, const rpc_start_options &opt = {});

// Runs the request loop; logs "svc_run returned" and exits 1 if it ends.
[[noreturn]] void rpc_service_run(const rpc_daemon &d);

// Removes the registrations of every version from the port mapper.
void rpc_unregister_all(const rpc_daemon &d);

// Called after every request, whatever its outcome: a super-server
// instance of a one-request daemon leaves here with status 0.
void rpc_request_done(const rpc_daemon &d);

// The daemon could not free decoded arguments: report and exit 1.
[[noreturn]] void rpc_free_failure(const rpc_daemon &d);
