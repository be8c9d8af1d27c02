#include "boot/relay/hostcfgrelay_main.h"

#include "boot/common/arp_entry.h"
#include "boot/common/boot_log.h"
#include "boot/common/boot_socket.h"
#include "boot/common/bootp.h"
#include "boot/common/interface_choice.h"
#include "boot/relay/relay_config.h"
#include "boot/relay/relay_forward.h"
#include "boot/relay/relay_options.h"
#include "platform/owners/owners.h"
#include "platform/program/long_options.h"
#include "platform/program/pid_lock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr const char *relay_version = "2.4";
constexpr int relay_patch_level = 3;

// Held locked by the standalone relay for its whole life: one relay at a
// time on the server port.
constexpr const char *relay_pid_path = "/run/hostcfgrelay.pid";

// Signals that stop the standalone relay; they are let in only while the
// loop waits.
constexpr int stop_signals[] = {SIGTERM, SIGINT};

// The whole state of the running relay.
struct relay_state {
    struct relay_config cfg;
    unique_fd sock;                     // own socket, or descriptor 0 under the super-server
    std::unique_ptr<uint8_t[]> packet_buffer;
    int packet_length = 0;
    bool foreground = false;            // --foreground: stay attached, log as detached
    pid_lock pidfile;                   // standalone only
    sigset_t wait_mask;                 // signal mask while the loop waits
};

// Set by the handler of the stop signals, acted on by the loop.
volatile sig_atomic_t stop_requested = 0;

void note_stop(int) noexcept
{
    stop_requested = 1;
}

const char *base_name(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Super-server detection on descriptor 0.
void detect_super_server(struct relay_config *cfg)
{
    struct sockaddr_storage ss;
    socklen_t len = sizeof ss;
    errno = 0;
    std::memset(&ss, 0, sizeof ss);
    if (getsockname(0, reinterpret_cast<struct sockaddr *>(&ss), &len) < 0) {
        cfg->standalone = 1;
        return;
    }
    if (ss.ss_family != AF_INET) {
        log_msg(LOG_INFO, "getsockname: not an INET socket");
        cfg->standalone = 1;
        return;
    }
    cfg->standalone = 0;
    cfg->server_port = ntohs(reinterpret_cast<struct sockaddr_in *>(&ss)->sin_port);
}

uint16_t service_port(const char *name, uint16_t fallback)
{
    struct servent *se = getservbyname(name, "udp");
    if (se == nullptr) {
        log_msg(LOG_ERR, "%s/udp: unknown service -- using port %d", name, fallback);
        return fallback;
    }
    return ntohs(static_cast<uint16_t>(se->s_port));
}

// The socket bound to the server port; none after a failure (logged).
unique_fd open_standalone_socket(struct relay_state *st)
{
    unique_fd s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s) {
        log_msg(LOG_ERR, "socket: %s", errno_text());
        return s;
    }
    st->cfg.server_port = service_port("bootps", bootp_server_port_default);
    struct sockaddr_in sin;
    std::memset(&sin, 0, sizeof sin);
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = INADDR_ANY;
    sin.sin_port = htons(st->cfg.server_port);
    if (bind(s.get(), reinterpret_cast<struct sockaddr *>(&sin), sizeof sin) < 0) {
        log_bind_failure(sin.sin_port);
        s.reset();
    }
    return s;
}

// Replies to clients that asked for a broadcast go to the limited
// broadcast address, which a socket may send to only when allowed.  A
// failure is logged and the relay goes on (such replies then fail to send,
// and are logged too).
void allow_broadcast(int sock)
{
    int on = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0)
        log_msg(LOG_ERR, "setsockopt SO_BROADCAST: %s", errno_text());
}

void send_packet(const struct relay_state &st, const struct relay_send &out)
{
    // No route places the limited broadcast on an interface: it leaves
    // through the one facing the client, from that interface's address.
    bool via = out.broadcast && out.via != nullptr;
    if (send_datagram(st.sock.get(), st.packet_buffer.get(), static_cast<size_t>(st.packet_length), out.to,
                      htons(out.port), via ? interface_index(out.via->name) : 0,
                      via ? out.via->addr : in_addr{}) < 0)
        log_msg(LOG_ERR, "sendto: %s", errno_text());
}

// Receive one datagram if one is waiting; 1 handled, 0 nothing there.
int receive_one(struct relay_state &st)
{
    struct sockaddr_in from;
    socklen_t fromlen = sizeof from;
    std::memset(&from, 0, sizeof from);
    ssize_t n = recvfrom(st.sock.get(), st.packet_buffer.get(), bootp_buffer_size, MSG_DONTWAIT,
                         reinterpret_cast<struct sockaddr *>(&from), &fromlen);
    if (n < 0 && (errno == ENOTSOCK || errno == EBADF)) {
        // Forced super-server mode without a socket on descriptor 0: no
        // datagram can ever arrive, and select would report it readable
        // for ever.  Whoever started it is told, whatever the debug level.
        log_echo(true);
        log_msg(LOG_ERR, "recvfrom: %s", errno_text());
        std::exit(1);
    }
    if (n <= 0)
        return 0;
    if (debug_level > 3)
        log_msg(LOG_INFO, "recvd pkt from IP addr %s", inet_ntoa(from.sin_addr));
    st.packet_length = static_cast<int>(n);
    struct relay_send out;
    if (!relay_packet(st.packet_buffer.get(), st.packet_length, from.sin_addr, ntohs(from.sin_port),
                      st.cfg, find_interface, &out))
        return 1;
    // Only replies from the configured server ask for an entry: trusted.
    if (out.set_arp)
        set_arp_entry(out.arp_ip, out.arp_hw, out.arp_len, true);
    send_packet(st, out);
    return 1;
}

// Serves until a stop signal (standalone) or the idle time-out (super-server
// mode, which exits 0).
void relay_loop(struct relay_state &st)
{
    // Datagrams already waiting are taken without a wait; pselect is for
    // waiting, with the idle time-out counted from the last datagram.
    constexpr int burst = 64;
    for (;;) {
        for (int i = 0; i < burst && receive_one(st); i++) {
        }
        fd_set readfds;
        FD_ZERO(&readfds);
        FD_SET(st.sock.get(), &readfds);
        struct timespec ts = {st.cfg.idle_timeout, 0};
        int n = pselect(st.sock.get() + 1, &readfds, nullptr, nullptr,
                        st.cfg.idle_timeout > 0 ? &ts : nullptr, &st.wait_mask);
        if (n < 0) {
            if (errno != EINTR)
                log_msg(LOG_ERR, "select: %s", errno_text());
            if (stop_requested)
                return;
            continue;
        }
        if (n == 0) {
            log_msg(LOG_INFO, "exiting after %ld minutes of inactivity", st.cfg.idle_timeout / 60);
            std::exit(0);
        }
    }
}

// Routes the stop signals to note_stop and holds them everywhere but in the
// wait, so that one arriving while a datagram is handled ends the next
// wait at once.  False (reported) on failure.
bool hold_stop_signals(struct relay_state &st)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = note_stop;
    sigemptyset(&sa.sa_mask);
    sigset_t held;
    sigemptyset(&held);
    for (int sig : stop_signals) {
        if (sigaction(sig, &sa, nullptr) < 0) {
            log_msg(LOG_ERR, "sigaction: %s", errno_text());
            return false;
        }
        sigaddset(&held, sig);
    }
    sigprocmask(SIG_BLOCK, &held, &st.wait_mask);
    for (int sig : stop_signals)
        sigdelset(&st.wait_mask, sig);
    return true;
}

// Takes the pid file that keeps the relay to one instance; false (reported)
// when another relay holds it or it cannot be had.
bool lock_pid_file(pid_lock &lock)
{
    switch (lock.acquire(relay_pid_path)) {
    case pid_lock::outcome::locked:
        return true;
    case pid_lock::outcome::held:
        log_msg(LOG_ERR, "%s", lock.held_text().c_str());
        return false;
    case pid_lock::outcome::failed:
        break;
    }
    log_msg(LOG_ERR, "can't lock %s: %s%s", relay_pid_path, std::strerror(lock.error()),
            lock.lacks_privilege() ? " (it needs root)" : "");
    return false;
}

bool write_pid(pid_lock &lock, pid_t pid)
{
    if (lock.write_pid(pid) == 0)
        return true;
    log_msg(LOG_ERR, "can't write %s: %s", relay_pid_path, errno_text());
    return false;
}

// Leaves the terminal once everything that can fail at start has
// succeeded.  The parent writes the child's pid into the pid file (whose
// lock the child shares) and exits 0, so whoever started the relay finds it
// serving with its pid file in place; the child goes on in a session of its
// own.  False (reported) when the relay cannot detach.
bool detach(struct relay_state &st)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return false;
    }
    if (pid > 0) {
        if (!write_pid(st.pidfile, pid)) {
            kill(pid, SIGTERM);   // it removes the pid file as it goes
            _exit(1);
        }
        _exit(0);
    }
    if (setsid() < 0)
        perror("setsid");
    return true;
}

// The first part of the standalone relay's start: the stop signals, the pid
// file and the socket bound to the server port.  False (reported) on failure.
bool open_standalone(struct relay_state &st)
{
    if (!hold_stop_signals(st) || !lock_pid_file(st.pidfile))
        return false;
    st.sock = open_standalone_socket(&st);
    if (!st.sock)
        return false;
    st.cfg.idle_timeout = 0;
    return true;
}

// The last step of the standalone relay's start, once everything that can
// fail has succeeded while still attached: below debug level 3 and without
// --foreground it detaches; the pid file names the process that serves.
bool settle_standalone(struct relay_state &st)
{
    if (debug_level <= 2 && !st.foreground)
        return detach(st);
    return write_pid(st.pidfile, getpid());
}

const program_usage usage = {"hostcfgrelay", relay_synopsis, relay_option_lines};

} // namespace

int hostcfgrelay_main(int argc, char **argv)
{
    static struct relay_state st;

    const long_flag flags[] = {
        {"foreground", "stay attached, logging as when detached; SIGTERM ends it", &st.foreground},
    };
    int status = take_long_options(argc, argv, usage, flags, sizeof flags / sizeof flags[0]);
    if (status != long_options_proceed)
        return status;

    progname = base_name(argc > 0 && argv[0] != nullptr ? argv[0] : "hostcfgrelay");
    log_setup(0);
    log_msg(LOG_INFO, "version %s.%d", relay_version, relay_patch_level);

    st.packet_buffer.reset(new (std::nothrow) uint8_t[bootp_buffer_size]);
    if (!st.packet_buffer) {
        log_msg(LOG_ERR, "malloc failed");
        return 1;
    }

    detect_super_server(&st.cfg);

    struct utsname un;
    if (uname(&un) < 0) {
        warning_msg("can't get hostname");
        return 1;
    }
    struct hostent *hp = gethostbyname(un.nodename);
    if (hp == nullptr || hp->h_addrtype != AF_INET || hp->h_addr_list[0] == nullptr) {
        std::printf("Can not get my IP address\n");
        std::fflush(stdout);
        return 1;
    }
    std::memcpy(&st.cfg.own_addr, hp->h_addr_list[0], sizeof st.cfg.own_addr);

    int at = relay_parse_options(argc, argv, &st.cfg);
    if (at < 0)
        return 1;
    if (relay_server_address(argv[at], &st.cfg.server_addr) < 0) {
        warning_msg("can't get addr for %s", argv[at]);
        return 1;
    }

    // Until the relay serves, what stops it reaches whoever started it.
    log_echo(true);
    if (st.cfg.standalone) {
        if (!open_standalone(st)) {
            st.pidfile.remove();
            return 1;
        }
    } else {
        sigprocmask(SIG_BLOCK, nullptr, &st.wait_mask);
        st.sock.reset(0);
    }
    allow_broadcast(st.sock.get());
    st.cfg.client_port = service_port("bootpc", bootp_client_port_default);
    if (st.cfg.standalone && !settle_standalone(st)) {
        st.pidfile.remove();
        return 1;
    }
    log_echo(false);

    relay_loop(st);
    st.pidfile.remove();
    return 0;
}
