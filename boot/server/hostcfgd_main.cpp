#include "boot/server/hostcfgd_main.h"

#include "boot/common/arp_entry.h"
#include "boot/common/boot_log.h"
#include "boot/common/boot_socket.h"
#include "boot/common/interface_choice.h"
#include "boot/server/boot_file_cache.h"
#include "boot/server/file_watch.h"
#include "boot/server/host_database.h"
#include "boot/server/host_table_reader.h"
#include "boot/server/request_handler.h"
#include "boot/server/server_options.h"
#include "boot/server/server_state.h"
#include "boot/server/table_check.h"
#include "boot/server/tag_values.h"
#include "boot/server/version.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The server's one instance.
hostcfgd_state server;

// Standalone, the pid file that keeps the server to one instance.
constexpr const char *pid_file_path = "/run/hostcfgd.pid";

// Runs only inside the wait (the signals are held back elsewhere): the
// loop acts on the flags when the wait ends.
void note_signal(int sig) noexcept
{
    if (sig == SIGHUP)
        server.reload_requested = 1;
    else if (sig == SIGUSR1)
        server.dump_requested = 1;
    else if (sig == SIGTERM)
        server.stop_requested = 1;
}

// The pid file goes with the server, however it ends (the parent of the
// detach leaves by _exit and keeps it).
void remove_pid_file() noexcept
{
    server.pidfile.remove();
}

uint16_t service_port(const char *name, uint16_t fallback)
{
    const servent *s = getservbyname(name, "udp");
    if (s)
        return static_cast<uint16_t>(s->s_port);
    log_msg(LOG_ERR, "%s/udp: unknown service -- using port %d", name, fallback);
    return htons(fallback);
}

// Super-server mode when descriptor 0 is an IPv4 socket; sets the server port.
int detect_standalone(hostcfgd_state &st)
{
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    errno = 0;
    if (getsockname(0, reinterpret_cast<sockaddr *>(&sa), &len) < 0)
        return 1;
    if (sa.ss_family != AF_INET) {
        log_msg(LOG_ERR, "getsockname: not an INET socket");
        return 1;
    }
    st.self.server_port = reinterpret_cast<sockaddr_in *>(&sa)->sin_port;
    return 0;
}

void send_reply(const hostcfgd_state &st, const reply_plan &plan)
{
    if (plan.set_neighbour)
        set_arp_entry(plan.neighbour_ip, plan.neighbour_hw, plan.neighbour_len, plan.trusted);
    unsigned ifindex = 0;
    struct in_addr source{};
    if (plan.broadcast) {
        ifindex = plan.ifindex;
        if (ifindex == 0 && plan.via) {
            ifindex = interface_index(plan.via->name);
            source = plan.via->addr;
        }
    }
    if (send_datagram(st.sock.get(), plan.bytes, static_cast<size_t>(plan.length), plan.to, plan.port,
                      ifindex, source) < 0)
        log_msg(LOG_ERR, "sendto: %s", errno_text());
}

// One received datagram of `got` bytes in packet, from `from`, that arrived
// on interface `arrival`.
void handle_received(hostcfgd_state &st, uint8_t *packet, unsigned got, const sockaddr_in &from,
                     unsigned arrival)
{
    if (got == 0)
        return;
    if (debug_level > 1)
        log_msg(LOG_INFO, "recvd pkt from IP addr %s", inet_ntoa(from.sin_addr));
    if (got < bootp_min_size) {
        if (debug_level > 0)
            log_msg(LOG_NOTICE, "received short packet");
        return;
    }
    load_host_table(0);
    reply_plan plan = handle_datagram(packet, static_cast<int>(got), arrival, st.self, st.look);
    if (plan.send)
        send_reply(st, plan);
}

// The clients of a batch are looked up while the memory of all of them is
// on its way: every index slot is asked for first, then every entry the
// slots lead to.  At a site's table size each is a cache miss, and waiting
// for them one request after another would cost the server a good part of
// its rate.
void prefetch_clients(const hostcfgd_state &st, const mmsghdr *msgs, int got)
{
    for (auto stage : {prefetch_hwaddr_slot, prefetch_hwaddr_entry})
        for (int i = 0; i < got; i++)
            if (msgs[i].msg_len >= bootp_min_size)
                stage(st.packets[i][bootp_off_htype], st.packets[i] + bootp_off_chaddr);
}

// Every datagram already queued, up to a batch, without waiting; 0 when
// there is none (or the receive failed, which is ignored).
int receive_queued(hostcfgd_state &st)
{
    mmsghdr msgs[receive_batch] = {};
    iovec iov[receive_batch];
    for (int i = 0; i < receive_batch; i++) {
        iov[i] = {st.packets[i], bootp_buffer_size};
        msgs[i].msg_hdr.msg_name = &st.senders[i];
        msgs[i].msg_hdr.msg_namelen = sizeof st.senders[i];
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        msgs[i].msg_hdr.msg_control = st.arrivals[i];
        msgs[i].msg_hdr.msg_controllen = sizeof st.arrivals[i];
    }
    int got = recvmmsg(st.sock.get(), msgs, receive_batch, MSG_DONTWAIT, nullptr);
    if (got <= 0)
        return 0;
    // The file watch is read once the datagrams are in: a change made
    // before they were taken is seen by each of them.
    file_watch_collect(server_file_watch());
    prefetch_clients(st, msgs, got);
    for (int i = 0; i < got; i++)
        handle_received(st, st.packets[i], msgs[i].msg_len, st.senders[i],
                        arrival_interface(msgs[i].msg_hdr));
    return got;
}

[[noreturn]] void serve(hostcfgd_state &st)
{
    // A full batch may have left more behind: take it, but look for a
    // signal first, without waiting.
    bool more_queued = false;
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(st.sock.get(), &readable);
        timespec idle{st.idle_timeout, 0}, now{0, 0};
        const timespec *limit = more_queued ? &now : st.idle_timeout > 0 ? &idle : nullptr;
        int n = pselect(st.sock.get() + 1, &readable, nullptr, nullptr, limit, &st.waiting_mask);
        if (n < 0) {
            if (errno != EINTR)
                log_msg(LOG_ERR, "select: %s", errno_text());
            if (st.stop_requested)
                std::exit(0);
            if (st.reload_requested) {
                st.reload_requested = 0;
                load_host_table(1);
            }
            if (st.dump_requested) {
                st.dump_requested = 0;
                dump_host_table(st.dump_path);
            }
            continue;
        }
        if (n == 0 && more_queued) {
            more_queued = false;
            continue;
        }
        if (n == 0) {
            if (debug_level > 1)
                log_msg(LOG_INFO, "exiting after %jd minutes of inactivity",
                        static_cast<intmax_t>(st.idle_timeout / 60));
            std::exit(0);
        }
        more_queued = receive_queued(st) == receive_batch;
    }
}

// Takes the pid file, which keeps a standalone server to one instance;
// exits 1 (logged) if another server holds it or it cannot be had.
void lock_pid_file(hostcfgd_state &st)
{
    switch (st.pidfile.acquire(pid_file_path)) {
    case pid_lock::outcome::locked:
        return;
    case pid_lock::outcome::held:
        log_msg(LOG_ERR, "%s", st.pidfile.held_text().c_str());
        std::exit(1);
    case pid_lock::outcome::failed:
        break;
    }
    log_msg(LOG_ERR, "can't lock %s: %s", pid_file_path, std::strerror(st.pidfile.error()));
    std::exit(1);
}

void write_pid_file(hostcfgd_state &st, pid_t pid)
{
    if (st.pidfile.write_pid(pid) == 0)
        return;
    log_msg(LOG_ERR, "can't write %s: %s", pid_file_path, errno_text());
    if (pid == getpid())
        std::exit(1);
    kill(pid, SIGTERM);   // the detached server removes the file as it goes
    _exit(1);
}

// The standalone socket, bound to the server port.
void open_socket(hostcfgd_state &st)
{
    st.sock.reset(socket(AF_INET, SOCK_DGRAM, 0));
    if (!st.sock) {
        log_msg(LOG_ERR, "socket: %s", errno_text());
        std::exit(1);
    }
    st.self.server_port = service_port("bootps", bootp_server_port_default);
    sockaddr_in bind_addr{};
    bind_addr.sin_family = AF_INET;
    bind_addr.sin_port = st.self.server_port;
    if (bind(st.sock.get(), reinterpret_cast<sockaddr *>(&bind_addr), sizeof bind_addr) < 0) {
        log_bind_failure(st.self.server_port);
        std::exit(1);
    }
}

// One handler for the signals the loop acts on, with an empty mask and no
// flags; they are held back from here on except in the wait.
void catch_signals(hostcfgd_state &st, bool standalone)
{
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGHUP);
    sigaddset(&held, SIGUSR1);
    if (standalone)
        sigaddset(&held, SIGTERM);
    sigprocmask(SIG_BLOCK, &held, &st.waiting_mask);
    for (int sig : {SIGHUP, SIGUSR1, SIGTERM})
        sigdelset(&st.waiting_mask, sig);

    struct sigaction sa{};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    if (sigaction(SIGHUP, &sa, nullptr) < 0 || sigaction(SIGUSR1, &sa, nullptr) < 0 ||
        (standalone && sigaction(SIGTERM, &sa, nullptr) < 0)) {
        log_msg(LOG_ERR, "sigaction: %s", errno_text());
        std::exit(1);
    }
}

// The standard descriptors, open from the start, so that no socket or
// file of the server ever takes their place.
void hold_standard_descriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++)
        if (fcntl(fd, F_GETFD) < 0)
            (void)open("/dev/null", O_RDWR);
}

// Leaves the terminal once start-up has succeeded.  The parent writes the
// child's pid into the pid file (whose lock the child shares) and exits 0,
// so whoever started the server finds it running with its pid file in
// place; the child goes on in a session of its own, its standard streams
// on the null device (it writes nothing there at this debug level), so
// that nothing waits on them after the parent has gone.
void detach(hostcfgd_state &st)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        log_msg(LOG_ERR, "fork: %s", errno_text());
        std::exit(1);
    }
    if (pid > 0) {
        write_pid_file(st, pid);
        _exit(0);
    }
    if (setsid() < 0)
        std::perror("setsid");
    unique_fd null(open("/dev/null", O_RDWR | O_CLOEXEC));
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO && null; fd++)
        if (null.get() != fd)
            dup2(null.get(), fd);
}

// --check and --dump: the table read as at start, nothing served.
int check_table(const server_options &opts)
{
    if (opts.check && opts.dump) {
        warning_msg("--check and --dump exclude each other");
        return 1;
    }
    if (opts.chdir_path && chdir(opts.chdir_path) < 0)
        log_msg(LOG_ERR, "%s: chdir failed", opts.chdir_path);
    init_time_zone();
    init_host_tables();
    if (opts.dump)
        return check_host_table(opts.host_table_path, table_output::dump, stdout, stderr);
    return check_host_table(opts.host_table_path, table_output::summary, stdout, stdout);
}

} // namespace

int hostcfgd_main(int argc, char **argv)
{
    hostcfgd_state &st = server;
    hold_standard_descriptors();
    const char *slash = std::strrchr(argv[0], '/');
    progname = slash ? slash + 1 : argv[0];
    server_options opts;
    int status = take_server_long_options(argc, argv, &opts);
    if (status != long_options_proceed)
        std::exit(status);
    if (opts.check || opts.dump) {
        // Messages on standard error only: nothing is logged.
        if (parse_server_options(argc - 1, argv + 1, &opts) != 0)
            return 1;
        debug_level = opts.debug_level;
        return check_table(opts);
    }

    // Until the server serves, what stops it also reaches standard error.
    log_setup(0, true);
    log_echo(true);
    log_msg(LOG_INFO, "version %s.%d", hostcfgd_version, hostcfgd_patchlevel);

    int standalone = detect_standalone(st);
    if (gethostname(st.name, server_name_size - 1) < 0) {
        log_msg(LOG_ERR, "hostcfgd: can't get hostname\n");
        std::exit(1);
    }
    st.name[server_name_size - 1] = '\0';

    if (parse_server_options(argc - 1, argv + 1, &opts) != 0)
        std::exit(1);
    debug_level = opts.debug_level;
    if (opts.standalone >= 0)
        standalone = opts.standalone;
    if (opts.server_name)
        std::snprintf(st.name, sizeof st.name, "%s", opts.server_name);
    host_table_path = opts.host_table_path;
    st.dump_path = opts.dump_path;
    st.idle_timeout = opts.idle_timeout;

    st.self.name = st.name;
    st.self.debug_level = debug_level;
    if (!table_lookups.host(st.name, &st.self.address)) {
        log_msg(LOG_ERR, "Can not get my IP address\n");
        std::exit(1);
    }
    if (standalone) {
        st.idle_timeout = 0;
        std::atexit(remove_pid_file);
        lock_pid_file(st);
    }
    if (opts.chdir_path && chdir(opts.chdir_path) < 0)
        log_msg(LOG_ERR, "%s: chdir failed", opts.chdir_path);
    init_time_zone();
    init_host_tables();
    if (load_host_table(1) < 0)
        std::exit(1);
    st.look = {find_host_by_hwaddr, find_host_by_ip, find_interface, cached_public_size};

    if (standalone)
        open_socket(st);
    else
        st.sock.reset(0);
    if (prepare_reply_socket(st.sock.get()) < 0) {
        log_msg(LOG_ERR, "setsockopt: %s", errno_text());
        std::exit(1);
    }
    st.self.client_port = service_port("bootpc", bootp_client_port_default);
    catch_signals(st, standalone);

    if (standalone && debug_level <= 2 && !opts.foreground)
        detach(st);
    else if (standalone)
        write_pid_file(st, getpid());
    log_echo(false);
    serve(st);
}
