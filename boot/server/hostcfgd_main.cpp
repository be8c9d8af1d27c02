#include "boot/server/hostcfgd_main.h"

#include "boot/common/arp_entry.h"
#include "boot/common/boot_log.h"
#include "boot/common/interface_choice.h"
#include "boot/server/boot_file_cache.h"
#include "boot/server/file_watch.h"
#include "boot/server/host_database.h"
#include "boot/server/host_table_reader.h"
#include "boot/server/request_handler.h"
#include "boot/server/server_options.h"
#include "boot/server/server_state.h"
#include "boot/server/tag_values.h"
#include "boot/server/version.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The server's one instance.
hostcfgd_state server;

void note_signal(int sig) noexcept
{
    if (sig == SIGHUP)
        server.reload_requested = 1;
    else if (sig == SIGUSR1)
        server.dump_requested = 1;
    else if (sig == SIGTERM) {
        server.stop_requested = 1;
        int saved = errno;
        const char byte = 0;
        if (write(server.stop_writer.get(), &byte, 1) < 0) {
            // a full pipe wakes the wait as well
        }
        errno = saved;
    }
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
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = plan.to;
    to.sin_port = plan.port;
    if (sendto(st.sock.get(), plan.bytes, static_cast<size_t>(plan.length), 0,
               reinterpret_cast<sockaddr *>(&to), sizeof to) < 0)
        log_msg(LOG_ERR, "sendto: %s", errno_text());
}

// One received datagram of `got` bytes in packet, from `from`.
void handle_received(hostcfgd_state &st, uint8_t *packet, unsigned got, const sockaddr_in &from)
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
    reply_plan plan = handle_datagram(packet, static_cast<int>(got), st.self, st.look);
    if (plan.send)
        send_reply(st, plan);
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
    }
    int got = recvmmsg(st.sock.get(), msgs, receive_batch, MSG_DONTWAIT, nullptr);
    if (got <= 0)
        return 0;
    // The file watch is read once the datagrams are in: a change made
    // before they were taken is seen by each of them.
    file_watch_collect(server_file_watch());
    for (int i = 0; i < got; i++)
        handle_received(st, st.packets[i], msgs[i].msg_len, st.senders[i]);
    return got;
}

[[noreturn]] void serve(hostcfgd_state &st)
{
    // A full batch may have left more behind: take it before waiting again.
    bool more_queued = false;
    for (;;) {
        if (st.stop_requested)
            std::exit(0);
        if (!more_queued) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(st.sock.get(), &readable);
            int last = st.sock.get();
            if (st.stop_reader) {
                FD_SET(st.stop_reader.get(), &readable);
                last = std::max(last, st.stop_reader.get());
            }
            timeval tv{st.idle_timeout, 0};
            int n = select(last + 1, &readable, nullptr, nullptr, st.idle_timeout > 0 ? &tv : nullptr);
            if (n < 0) {
                if (errno != EINTR)
                    log_msg(LOG_ERR, "select: %s", errno_text());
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
            if (n == 0) {
                if (debug_level > 1)
                    log_msg(LOG_INFO, "exiting after %jd minutes of inactivity",
                            static_cast<intmax_t>(st.idle_timeout / 60));
                std::exit(0);
            }
        }
        more_queued = receive_queued(st) == receive_batch;
    }
}

} // namespace

int hostcfgd_main(int argc, char **argv)
{
    hostcfgd_state &st = server;
    const char *slash = std::strrchr(argv[0], '/');
    progname = slash ? slash + 1 : argv[0];
    server_options opts;
    int status = take_server_long_options(argc, argv, &opts);
    if (status != long_options_proceed)
        std::exit(status);
    log_setup(0, true);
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
        if (debug_level <= 2 && !opts.foreground) {
            pid_t pid = fork();
            if (pid < 0) {
                log_msg(LOG_ERR, "fork: %s", errno_text());
                std::exit(1);
            }
            if (pid > 0)
                std::exit(0);
            if (setsid() < 0)
                std::perror("setsid");
        }
    }
    if (opts.chdir_path && chdir(opts.chdir_path) < 0)
        log_msg(LOG_ERR, "%s: chdir failed", opts.chdir_path);
    init_time_zone();
    init_host_tables();
    load_host_table(1);
    st.look = {find_host_by_hwaddr, find_host_by_ip, find_interface, cached_public_size};

    if (standalone) {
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
            log_msg(LOG_ERR, "bind: %s", errno_text());
            std::exit(1);
        }
    } else {
        st.sock.reset(0);
    }
    st.self.client_port = service_port("bootpc", bootp_client_port_default);

    if (opts.foreground) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) < 0) {
            log_msg(LOG_ERR, "pipe: %s", errno_text());
            std::exit(1);
        }
        st.stop_reader.reset(ends[0]);
        st.stop_writer.reset(ends[1]);
    }
    struct sigaction sa{};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    if (sigaction(SIGHUP, &sa, nullptr) < 0 || sigaction(SIGUSR1, &sa, nullptr) < 0 ||
        (opts.foreground && sigaction(SIGTERM, &sa, nullptr) < 0)) {
        log_msg(LOG_ERR, "sigaction: %s", errno_text());
        std::exit(1);
    }
    serve(st);
}
