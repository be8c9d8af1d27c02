#include "rmp/rmploader_main.h"

#include "platform/owners/owners.h"
#include "platform/program/long_options.h"
#include "platform/program/pid_lock.h"
#include "rmp/boot_config.h"
#include "rmp/boot_connections.h"
#include "rmp/capture_device.h"
#include "rmp/config_check.h"
#include "rmp/frame_trace.h"
#include "rmp/interface_choice.h"
#include "rmp/message_log.h"
#include "rmp/protocol_engine.h"
#include "rmp/trace_file.h"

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

// Signals let in only while the loop waits, or between two frames.
constexpr int HeldSignals[] = {SIGHUP, SIGUSR1, SIGUSR2, SIGINT, SIGTERM};

// Everything the daemon holds from start-up to exit.  It goes when
// rmploader_main returns: the pid file has been removed already (if it is
// still ours), the boot files are closed, the trace file is flushed and
// closed, and the capture device drops the RMP multicast address and is
// closed.
struct DaemonState {
    RmpEngine eng;
    BpfLink link;
    BootFileList bootfiles;
    ClientTable clients;          // read only without -a
    file_owner trace_file;        // the trace file while SIGUSR1 has it open
    pid_lock pidfile;             // held from start-up to exit: one server at a time
    bool BootAny = false;
    bool DebugFlg = false;
    bool Foreground = false;      // --foreground: stay attached, log as detached
    bool Check = false;           // --check: read the configuration, report, exit
    std::string ConfigFile = ConfigDefault;
    sigset_t unheld;              // mask while waiting: HeldSignals may arrive
    sigset_t held;                // mask everywhere else
    RmpFrame rconn;               // frame being handled
};

// What the handlers noted, acted on from the loop.
struct PendingSignals {
    volatile sig_atomic_t exit;       // signal number
    volatile sig_atomic_t reconfig;
    volatile sig_atomic_t trace;      // 1 on, 2 off: the later signal wins
};
PendingSignals pending;

void OnShutdown(int sig) noexcept { pending.exit = sig; }
void OnReconfig(int) noexcept { pending.reconfig = 1; }
void OnTraceOn(int) noexcept { pending.trace = 1; }
void OnTraceOff(int) noexcept { pending.trace = 2; }

void Route(int sig, void (*handler)(int))
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// Log why the daemon goes down (sig 0: a fatal error); false, for the
// caller to pass on.
bool GoDown(int sig)
{
    if (sig > 0)
        rmp_log(LOG_ERR, "going down on signal %d", sig);
    else
        rmp_log(LOG_ERR, "going down with fatal error");
    return false;
}

// The boot file list and, without -a, the client table, read afresh;
// false (logged) if either cannot be had.
bool ReadConfiguration(DaemonState &st)
{
    // The client table refers into the boot file list: let it go first.
    st.clients.reset();
    if (GetBootFiles(st.bootfiles, BootDir) == 0)
        return false;
    ConfigReading reading;
    reading.path = st.ConfigFile;
    return st.BootAny || ParseConfig(st.bootfiles, st.clients, reading) != 0;
}

bool Reconfigure(DaemonState &st)
{
    rmp_log(LOG_NOTICE, "reconfiguring boot server");
    DropAllConnections(st.eng);
    if (!ReadConfiguration(st))
        return GoDown(0);
    return true;
}

void TraceOn(DaemonState &st)
{
    if (st.eng.DbgFp != nullptr)
        return;
    st.trace_file = OpenTraceFile(DbgFile);
    if (st.trace_file == nullptr) {
        rmp_log(LOG_ERR, "can't open debug file (%s)", DbgFile);
        return;
    }
    st.eng.DbgFp = st.trace_file.get();
}

void TraceOff(DaemonState &st)
{
    st.trace_file.reset();
    st.eng.DbgFp = nullptr;
}

// Act on the signals that arrived, in the order shutdown, tracing,
// reconfiguration; false when the daemon goes down (logged).
bool ActOnSignals(DaemonState &st)
{
    if (pending.exit != 0)
        return GoDown(pending.exit);
    if (int t = pending.trace) {
        pending.trace = 0;
        t == 1 ? TraceOn(st) : TraceOff(st);
    }
    if (pending.reconfig != 0) {
        pending.reconfig = 0;
        return Reconfigure(st);
    }
    return true;
}

// Before each frame: let in any signal that has arrived, and act on it.
// (A wait that ends with a frame ready leaves a signal that came at the
// same time pending and held.)  false when the daemon goes down.
bool PollSignals(DaemonState &st)
{
    sigset_t waiting;
    if (sigpending(&waiting) < 0)
        return true;
    for (int sig : HeldSignals) {
        if (sigismember(&waiting, sig) == 1) {
            sigprocmask(SIG_SETMASK, &st.unheld, nullptr);
            sigprocmask(SIG_SETMASK, &st.held, nullptr);
            return ActOnSignals(st);
        }
    }
    return true;
}

// Writes a connection's frame on the capture device.
bool TransmitFrame(RmpEngine &eng, const RMPCONN &conn)
{
    return BpfWrite(*static_cast<const BpfLink *>(eng.LinkCtx), conn);
}

void HandleOne(DaemonState &st)
{
    RmpFrame *rconn = &st.rconn;
    if (st.eng.DbgFp != nullptr)
        TraceFrame(st.eng.DbgFp, st.eng.IntfName.c_str(), rconn, DIR_RCVD);
    const uint8_t *src = rconn->rmp + OFF_SRC;
    if (FileList files = OfferedFiles(st.BootAny, st.bootfiles, st.clients.get(), src))
        HandleFrame(st.eng, rconn, files);
    else
        rmp_log(LOG_INFO, "%s: boot packet ignored", MacString(src));
}

// The main loop.  It returns when the daemon goes down, which it has logged.
void Serve(DaemonState &st)
{
    for (;;) {
        fd_set rset;
        FD_ZERO(&rset);
        FD_SET(st.link.fd, &rset);
        struct timespec quiet = {RMP_TIMEOUT, 0};
        int n = pselect(st.link.fd + 1, &rset, nullptr, nullptr, st.eng.RmpConns != nullptr ? &quiet : nullptr,
                        &st.unheld);
        if (n < 0) {
            if (errno != EINTR) {
                rmp_log(LOG_ERR, "select: %m");
                GoDown(0);
                return;
            }
            if (!ActOnSignals(st))
                return;
            continue;
        }
        if (n == 0) {
            struct timeval now;
            gettimeofday(&now, nullptr);
            ExpireConnections(st.eng, now);
            continue;
        }
        BpfRead(st.link);
        while (NextRecord(st.link.batch, &st.rconn)) {
            if (!PollSignals(st))
                return;
            HandleOne(st);
        }
    }
}

// Takes the pid file, which keeps the server to one instance; false
// (logged) if another server holds it or it cannot be had.
bool LockPidFile(pid_lock &lock)
{
    switch (lock.acquire(PidFile)) {
    case pid_lock::outcome::locked:
        return true;
    case pid_lock::outcome::held:
        rmp_log(LOG_ERR, "%s", lock.held_text().c_str());
        return false;
    case pid_lock::outcome::failed:
        break;
    }
    errno = lock.error();
    rmp_log(LOG_ERR, "fopen: failed (%s): %m", PidFile);
    return GoDown(0);
}

bool WritePid(pid_lock &lock, pid_t pid)
{
    if (lock.write_pid(pid) == 0)
        return true;
    rmp_log(LOG_ERR, "fopen: failed (%s): %m", PidFile);
    return false;
}

// Everything at start that can fail, done while the server is still
// attached, so that a failure reaches whoever started it: the pid file,
// the interface, the host name, the boot directory, the configuration and
// the capture device.  false when the daemon goes down (logged).
bool StartUp(DaemonState &st, std::string intf)
{
    if (!LockPidFile(st.pidfile))
        return false;

    if (intf.empty()) {
        std::string reason;
        intf = BpfGetIntfName(&reason);
        if (intf.empty()) {
            rmp_log(LOG_NOTICE, "restarted (?\?)");
            rmp_log(LOG_ERR, "%s", reason.c_str());
            return GoDown(0);
        }
    }
    st.eng.IntfName = intf;
    rmp_log(LOG_NOTICE, "restarted (%s)", intf.c_str());

    Route(SIGHUP, OnReconfig);
    Route(SIGINT, OnShutdown);
    Route(SIGTERM, OnShutdown);

    char host[MAXHOSTNAMELEN];
    if (gethostname(host, sizeof host) < 0) {
        rmp_log(LOG_ERR, "gethostname: %m");
        return GoDown(0);
    }
    host[sizeof host - 1] = '\0';
    st.eng.MyHost = host;

    if (chdir(BootDir) < 0) {
        rmp_log(LOG_ERR, "chdir: %m (%s)", BootDir);
        return GoDown(0);
    }

    if (!ReadConfiguration(st))
        return GoDown(0);
    st.eng.Transmit = TransmitFrame;
    st.eng.LinkCtx = &st.link;
    if (!BpfOpen(st.link, intf))
        return GoDown(0);
    return true;
}

// Leaves the terminal once start-up has succeeded.  The parent writes the
// child's pid into the pid file (whose lock the child shares) and exits 0,
// so whoever started the server finds it running with its pid file in
// place; the child goes on in a session of its own with the standard
// streams on the null device, in the boot directory.  false (reported) in
// the process that goes on if the server cannot detach.
bool Detach(DaemonState &st)
{
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        warn("can't detach from terminal");
        return GoDown(0);
    }
    if (child > 0) {
        if (!WritePid(st.pidfile, child)) {
            kill(child, SIGTERM);   // it removes the pid file as it goes
            _exit(1);
        }
        _exit(0);
    }
    setsid();
    unique_fd null(open("/dev/null", O_RDWR));
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO && null; fd++)
        if (null.get() != fd)
            dup2(null.get(), fd);
    if (null.get() <= STDERR_FILENO)
        null.release();
    return true;
}

// Standard error goes nowhere; the descriptor stays taken so that nothing
// opened later can land on it.
void CloseStderr()
{
    unique_fd null(open("/dev/null", O_WRONLY));
    if (null.get() == STDERR_FILENO)
        null.release();
    else if (null)
        dup2(null.get(), STDERR_FILENO);
}

// From start-up to shutdown; the exit status.
int RunServer(DaemonState &st, const std::string &intf)
{
    // Held until the loop waits; a signal that comes sooner is acted on
    // there.
    sigprocmask(SIG_SETMASK, nullptr, &st.unheld);
    st.held = st.unheld;
    for (int sig : HeldSignals) {
        sigaddset(&st.held, sig);
        sigdelset(&st.unheld, sig);
    }
    sigprocmask(SIG_SETMASK, &st.held, nullptr);

    if (st.DebugFlg) {
        st.eng.DbgFp = stdout;
        signal(SIGUSR1, SIG_IGN);
        signal(SIGUSR2, SIG_IGN);
    } else {
        Route(SIGUSR1, OnTraceOn);
        Route(SIGUSR2, OnTraceOff);
    }

    openlog("rmploader", LOG_PID, LOG_DAEMON);
    SetLogEcho(stderr);
    bool up = StartUp(st, intf);
    if (up && !st.DebugFlg && !st.Foreground)
        up = Detach(st);
    else if (up && !WritePid(st.pidfile, getpid()))
        up = GoDown(0);
    SetLogEcho(nullptr);
    if (up) {
        if (st.DebugFlg)
            CloseStderr();
        Serve(st);
    }
    st.pidfile.remove();
    // Detached, every way down ends with status 1. In the foreground a
    // service manager stops the server with SIGTERM and must tell that stop
    // from a failure, so there going down on a signal is status 0.
    return up && st.Foreground && pending.exit != 0 ? 0 : 1;
}

const char Synopsis[] = "usage: rmploader [-ad] [-i interface] [config_file]\n";

const program_usage Usage = {
    "rmploader", Synopsis,
    "    -a                   boot any client: read no configuration file, offer every boot file\n"
    "    -d                   stay in the foreground, trace every frame to standard output\n"
    "    -i interface         serve this interface instead of the one chosen at start\n",
};

[[noreturn]] void BadOption()
{
    std::fputs(Synopsis, stderr);
    std::exit(1);
}

} // namespace

int rmploader_main(int argc, char **argv)
{
    DaemonState st;
    const long_flag flags[] = {
        {"foreground", "stay attached, logging as when detached; SIGTERM ends it", &st.Foreground},
        {"check", "read the boot directory and the configuration as at start, report every problem, exit",
         &st.Check},
    };
    int status = take_long_options(argc, argv, Usage, flags, sizeof flags / sizeof flags[0]);
    if (status != long_options_proceed)
        return status;

    // Only the standard streams are inherited.
    if (close_range(3, ~0U, 0) < 0)
        for (int fd = 3, top = getdtablesize(); fd < top; fd++)
            close(fd);

    std::string intf;
    int c;
    while ((c = getopt(argc, argv, "adi:")) != -1) {
        switch (c) {
        case 'a':
            st.BootAny = true;
            break;
        case 'd':
            st.DebugFlg = true;
            break;
        case 'i':
            intf = optarg;
            break;
        default:
            BadOption();
        }
    }
    for (int i = optind; i < argc; i++) {
        if (i == optind)
            st.ConfigFile = argv[i];
        else
            warnx("too many config files (`%s' ignored)", argv[i]);
    }

    if (st.Check)
        return CheckConfiguration(st.BootAny, st.ConfigFile, BootDir);
    return RunServer(st, intf);
}

} // namespace rmp
