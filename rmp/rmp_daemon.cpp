#include "rmp/rmp_daemon.h"

#include "rmp/rmp_config.h"
#include "rmp/rmp_conn.h"
#include "rmp/rmp_intf.h"
#include "rmp/rmp_link.h"
#include "rmp/rmp_log.h"
#include "rmp/rmp_proto.h"
#include "rmp/rmp_trace.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <err.h>
#include <fcntl.h>
#include <string>
#include <sys/select.h>
#include <syslog.h>
#include <unistd.h>

namespace rmp {

namespace {

const char ConfigDefault[] = "/etc/rmploader.conf";
const char PidFile[] = "/var/run/rmploader.pid";
const char BootDir[] = "/usr/mdec/rmploader";
const char DbgFile[] = "/tmp/rmploader.dbg";
constexpr size_t MAXHOSTNAMELEN = 256;

// The whole state of the process.
struct RmpDaemon {
    RmpEngine eng;
    BpfLink link;
    BootFileList bootfiles;
    CLIENT *clients = nullptr;
    bool BootAny = false;
    bool DebugFlg = false;
    std::string ConfigFile = ConfigDefault;
    sigset_t unheld;      // mask while waiting: the signals below may arrive
    sigset_t held;        // mask everywhere else
    RMPCONN rconn;        // frame being handled
};
RmpDaemon D;

// Set by the handlers, acted on from the loop.
volatile sig_atomic_t pending_exit;      // signal number
volatile sig_atomic_t pending_reconfig;
volatile sig_atomic_t pending_trace;     // 1 on, 2 off: the later signal wins

void OnShutdown(int sig) { pending_exit = sig; }
void OnReconfig(int) { pending_reconfig = 1; }
void OnTraceOn(int) { pending_trace = 1; }
void OnTraceOff(int) { pending_trace = 2; }

void Route(int sig, void (*handler)(int))
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

[[noreturn]] void Exit(int sig)
{
    if (sig > 0)
        rmp_log(LOG_ERR, "going down on signal %d", sig);
    else
        rmp_log(LOG_ERR, "going down with fatal error");
    BpfClose(D.link, D.eng.IntfName);
    std::exit(1);
}

bool TransmitFrame(RmpEngine &, const RMPCONN &conn) { return BpfWrite(D.link, conn); }

void Reconfigure()
{
    rmp_log(LOG_NOTICE, "reconfiguring boot server");
    DropAllConnections(D.eng);
    // The client table refers into the boot file list: let it go first.
    FreeClients(&D.clients);
    if (GetBootFiles(D.bootfiles, BootDir) == 0)
        Exit(0);
    if (!D.BootAny && ParseConfig(D.ConfigFile.c_str(), D.bootfiles, &D.clients) == 0)
        Exit(0);
}

void TraceOn()
{
    if (D.eng.DbgFp != nullptr)
        return;
    // The trace file's fixed path is in /tmp: never follow a symbolic link there.
    int dbgfd = open(DbgFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    D.eng.DbgFp = dbgfd >= 0 ? fdopen(dbgfd, "w") : nullptr;
    if (dbgfd >= 0 && !D.eng.DbgFp)
        close(dbgfd);
    if (D.eng.DbgFp == nullptr)
        rmp_log(LOG_ERR, "can't open debug file (%s)", DbgFile);
}

void TraceOff()
{
    if (D.eng.DbgFp != nullptr && D.eng.DbgFp != stdout)
        std::fclose(D.eng.DbgFp);
    D.eng.DbgFp = nullptr;
}

// Act on the signals that arrived, in the order shutdown, tracing, reconfiguration.
void ActOnSignals()
{
    if (pending_exit != 0)
        Exit(pending_exit);
    if (int t = pending_trace) {
        pending_trace = 0;
        t == 1 ? TraceOn() : TraceOff();
    }
    if (pending_reconfig != 0) {
        pending_reconfig = 0;
        Reconfigure();
    }
}

// Before each frame: let in any signal that has arrived, and act on it.
// (A wait that ends with a frame ready leaves a signal that came at the
// same time pending and held.)
void PollSignals()
{
    sigset_t pending;
    if (sigpending(&pending) < 0)
        return;
    for (int sig : {SIGHUP, SIGUSR1, SIGUSR2, SIGINT, SIGTERM}) {
        if (sigismember(&pending, sig) == 1) {
            sigprocmask(SIG_SETMASK, &D.unheld, nullptr);
            sigprocmask(SIG_SETMASK, &D.held, nullptr);
            ActOnSignals();
            return;
        }
    }
}

void HandleOne()
{
    RMPCONN *rconn = &D.rconn;
    if (D.eng.DbgFp != nullptr)
        TraceFrame(D.eng.DbgFp, D.eng.IntfName.c_str(), rconn, DIR_RCVD);
    if (D.BootAny) {
        HandleFrame(D.eng, rconn, D.bootfiles.names);
    } else if (const CLIENT *client = FindClient(D.clients, rconn->rmp + OFF_SRC)) {
        HandleFrame(D.eng, rconn, client->files);
    } else {
        rmp_log(LOG_INFO, "%s: boot packet ignored", MacString(rconn->rmp + OFF_SRC));
    }
}

[[noreturn]] void MainLoop()
{
    for (;;) {
        fd_set rset;
        FD_ZERO(&rset);
        FD_SET(D.link.fd, &rset);
        struct timespec quiet = {RMP_TIMEOUT, 0};
        int n = pselect(D.link.fd + 1, &rset, nullptr, nullptr, D.eng.RmpConns != nullptr ? &quiet : nullptr,
                        &D.unheld);
        if (n < 0) {
            if (errno == EINTR) {
                ActOnSignals();
                continue;
            }
            rmp_log(LOG_ERR, "select: %m");
            Exit(0);
        }
        if (n == 0) {
            struct timeval now;
            gettimeofday(&now, nullptr);
            ExpireConnections(D.eng, now);
            continue;
        }
        BpfRead(D.link);
        while (NextRecord(D.link.batch, &D.rconn)) {
            PollSignals();
            HandleOne();
        }
    }
}

[[noreturn]] void Usage()
{
    std::fputs("usage: rmploader [-ad] [-i interface] [config_file]\n", stderr);
    std::exit(1);
}

void WritePidFile()
{
    FILE *fp = std::fopen(PidFile, "w");
    if (fp == nullptr) {
        rmp_log(LOG_WARNING, "fopen: failed (%s)", PidFile);
        return;
    }
    std::fprintf(fp, "%d\n", static_cast<int>(getpid()));
    std::fclose(fp);
}

} // namespace

int RmpMain(int argc, char **argv)
{
    // Only the standard streams are inherited.
    if (close_range(3, ~0U, 0) < 0)
        for (int fd = 3, top = getdtablesize(); fd < top; fd++)
            close(fd);

    std::string intf;
    int c;
    while ((c = getopt(argc, argv, "adi:")) != -1) {
        switch (c) {
        case 'a':
            D.BootAny = true;
            break;
        case 'd':
            D.DebugFlg = true;
            break;
        case 'i':
            intf = optarg;
            break;
        default:
            Usage();
        }
    }
    for (int i = optind; i < argc; i++) {
        if (i == optind)
            D.ConfigFile = argv[i];
        else
            warnx("too many config files (`%s' ignored)", argv[i]);
    }

    // Signals are let in only while the loop waits, or between two frames.
    sigemptyset(&D.held);
    sigprocmask(SIG_SETMASK, nullptr, &D.unheld);
    D.held = D.unheld;
    for (int sig : {SIGHUP, SIGUSR1, SIGUSR2, SIGINT, SIGTERM}) {
        sigaddset(&D.held, sig);
        sigdelset(&D.unheld, sig);
    }
    sigprocmask(SIG_SETMASK, &D.held, nullptr);

    if (D.DebugFlg) {
        D.eng.DbgFp = stdout;
        signal(SIGUSR1, SIG_IGN);
        signal(SIGUSR2, SIG_IGN);
        // Standard error goes nowhere; the descriptor stays taken so that
        // nothing opened later can land on it.
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0 && null != STDERR_FILENO) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    } else {
        if (daemon(0, 0) < 0)
            err(1, "can't detach from terminal");
        Route(SIGUSR1, OnTraceOn);
        Route(SIGUSR2, OnTraceOff);
    }

    openlog("rmploader", LOG_PID, LOG_DAEMON);

    if (intf.empty()) {
        std::string reason;
        intf = BpfGetIntfName(&reason);
        if (intf.empty()) {
            rmp_log(LOG_NOTICE, "restarted (?\?)");
            rmp_log(LOG_ERR, "%s", reason.c_str());
            Exit(0);
        }
    }
    D.eng.IntfName = intf;
    rmp_log(LOG_NOTICE, "restarted (%s)", intf.c_str());

    Route(SIGHUP, OnReconfig);
    Route(SIGINT, OnShutdown);
    Route(SIGTERM, OnShutdown);

    char host[MAXHOSTNAMELEN];
    if (gethostname(host, sizeof host) < 0) {
        rmp_log(LOG_ERR, "gethostname: %m");
        Exit(0);
    }
    host[sizeof host - 1] = '\0';
    D.eng.MyHost = host;

    WritePidFile();

    if (chdir(BootDir) < 0) {
        rmp_log(LOG_ERR, "chdir: %m (%s)", BootDir);
        Exit(0);
    }

    if (GetBootFiles(D.bootfiles, BootDir) == 0)
        Exit(0);
    if (!D.BootAny && ParseConfig(D.ConfigFile.c_str(), D.bootfiles, &D.clients) == 0)
        Exit(0);
    D.eng.Transmit = TransmitFrame;
    if (!BpfOpen(D.link, intf))
        Exit(0);

    MainLoop();
}

} // namespace rmp
