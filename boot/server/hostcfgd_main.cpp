#include "boot/server/hostcfgd_main.h"

#include "boot/common/arp_entry.h"
#include "boot/common/boot_log.h"
#include "boot/common/interface_choice.h"
#include "boot/server/host_database.h"
#include "boot/server/host_table_reader.h"
#include "boot/server/request_handler.h"
#include "boot/server/server_options.h"
#include "boot/server/server_state.h"
#include "boot/server/tag_values.h"
#include "boot/server/version.h"

#include <arpa/inet.h>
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

void note_signal(int sig) noexcept
{
    if (sig == SIGHUP)
        server.reload_requested = 1;
    else if (sig == SIGUSR1)
        server.dump_requested = 1;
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

[[noreturn]] void serve(hostcfgd_state &st)
{
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(st.sock.get(), &readable);
        timeval tv{st.idle_timeout, 0};
        int n = select(st.sock.get() + 1, &readable, nullptr, nullptr,
                       st.idle_timeout > 0 ? &tv : nullptr);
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
        sockaddr_in from{};
        socklen_t fromlen = sizeof from;
        ssize_t got = recvfrom(st.sock.get(), st.packet, sizeof st.packet, 0,
                               reinterpret_cast<sockaddr *>(&from), &fromlen);
        if (got <= 0)
            continue;
        if (debug_level > 1)
            log_msg(LOG_INFO, "recvd pkt from IP addr %s", inet_ntoa(from.sin_addr));
        if (got < static_cast<ssize_t>(bootp_min_size)) {
            if (debug_level > 0)
                log_msg(LOG_NOTICE, "received short packet");
            continue;
        }
        load_host_table(0);
        reply_plan plan = handle_datagram(st.packet, static_cast<int>(got), st.self, st.look);
        if (plan.send)
            send_reply(st, plan);
    }
}

} // namespace

int hostcfgd_main(int argc, char **argv)
{
    hostcfgd_state &st = server;
    const char *slash = std::strrchr(argv[0], '/');
    progname = slash ? slash + 1 : argv[0];
    log_setup(0, true);
    log_msg(LOG_INFO, "version %s.%d", hostcfgd_version, hostcfgd_patchlevel);

    int standalone = detect_standalone(st);
    if (gethostname(st.name, server_name_size - 1) < 0) {
        log_msg(LOG_ERR, "hostcfgd: can't get hostname\n");
        std::exit(1);
    }
    st.name[server_name_size - 1] = '\0';

    server_options opts;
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
        if (debug_level <= 2) {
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
    st.look = {find_host_by_hwaddr, find_host_by_ip, find_interface, public_file_size};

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

    struct sigaction sa{};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    if (sigaction(SIGHUP, &sa, nullptr) < 0 || sigaction(SIGUSR1, &sa, nullptr) < 0) {
        log_msg(LOG_ERR, "sigaction: %s", errno_text());
        std::exit(1);
    }
    serve(st);
}
