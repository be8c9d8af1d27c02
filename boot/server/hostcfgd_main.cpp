#include "boot/server/server_main.h"

#include "boot/common/arp_entry.h"
#include "boot/common/interface_choice.h"
#include "boot/common/report.h"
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

char server_name[server_name_size];
struct in_addr server_address;
uint16_t server_port;
uint16_t client_port;
int bootp_socket = 0;
uint8_t packet_buffer[bootp_buffer_size];
int packet_length;

static int send_on_socket(const uint8_t *packet, int length, struct in_addr dest, uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = dest;
    to.sin_port = port;
    return sendto(bootp_socket, packet, length, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0
               ? -1 : 0;
}

static bool local_interface_address(struct in_addr dest, struct in_addr *local)
{
    const boot_interface *ifp = find_interface(dest);
    if (!ifp)
        return false;
    *local = ifp->addr;
    return true;
}

reply_link bootp_link = {send_on_socket, set_arp_entry, local_interface_address};

static volatile sig_atomic_t reload_requested;
static volatile sig_atomic_t dump_requested;

static void note_signal(int sig)
{
    if (sig == SIGHUP)
        reload_requested = 1;
    else if (sig == SIGUSR1)
        dump_requested = 1;
}

static uint16_t service_port(const char *name, uint16_t fallback)
{
    const servent *s = getservbyname(name, "udp");
    if (s)
        return static_cast<uint16_t>(s->s_port);
    log_msg(LOG_ERR, "%s/udp: unknown service -- using port %d", name, fallback);
    return htons(fallback);
}

// Super-server mode when descriptor 0 is an IPv4 socket; sets server_port.
static int detect_standalone()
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
    server_port = reinterpret_cast<sockaddr_in *>(&sa)->sin_port;
    return 0;
}

static void serve(int idle_timeout, const char *dump_path)
{
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(bootp_socket, &readable);
        timeval tv{idle_timeout, 0};
        int n = select(bootp_socket + 1, &readable, nullptr, nullptr, idle_timeout > 0 ? &tv : nullptr);
        if (n < 0) {
            if (errno != EINTR)
                log_msg(LOG_ERR, "select: %s", errno_text());
            if (reload_requested) {
                reload_requested = 0;
                load_host_table(1);
            }
            if (dump_requested) {
                dump_requested = 0;
                dump_host_table(dump_path);
            }
            continue;
        }
        if (n == 0) {
            if (debug_level > 1)
                log_msg(LOG_INFO, "exiting after %jd minutes of inactivity",
                        static_cast<intmax_t>(idle_timeout / 60));
            std::exit(0);
        }
        sockaddr_in from{};
        socklen_t fromlen = sizeof from;
        ssize_t got = recvfrom(bootp_socket, packet_buffer, sizeof packet_buffer, 0,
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
        // A longer reply is built past the request: never send what an
        // earlier datagram left there.
        std::memset(packet_buffer + got, 0, sizeof packet_buffer - got);
        packet_length = static_cast<int>(got);
        load_host_table(0);
        switch (packet_buffer[bootp_off_op]) {
        case BOOTREPLY:
            if (debug_level > 0)
                log_msg(LOG_INFO, "processing boot reply");
            forward_reply();
            break;
        case BOOTREQUEST:
            answer_request();
            break;
        }
    }
}

int hostcfgd_main(int argc, char **argv)
{
    const char *slash = std::strrchr(argv[0], '/');
    progname = slash ? slash + 1 : argv[0];
    log_setup(0, true);
    log_msg(LOG_INFO, "version %s.%d", hostcfgd_version, hostcfgd_patchlevel);

    int standalone = detect_standalone();
    if (gethostname(server_name, server_name_size - 1) < 0) {
        log_msg(LOG_ERR, "hostcfgd: can't get hostname\n");
        std::exit(1);
    }
    server_name[server_name_size - 1] = '\0';

    server_options opts;
    if (parse_server_options(argc - 1, argv + 1, &opts) != 0)
        std::exit(1);
    debug_level = opts.debug_level;
    if (opts.standalone >= 0)
        standalone = opts.standalone;
    if (opts.server_name)
        std::snprintf(server_name, sizeof server_name, "%s", opts.server_name);
    host_table_path = opts.host_table_path;
    int idle_timeout = opts.idle_timeout;

    if (!table_lookups.host(server_name, &server_address)) {
        log_msg(LOG_ERR, "Can not get my IP address\n");
        std::exit(1);
    }
    if (standalone) {
        idle_timeout = 0;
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

    if (standalone) {
        bootp_socket = socket(AF_INET, SOCK_DGRAM, 0);
        if (bootp_socket < 0) {
            log_msg(LOG_ERR, "socket: %s", errno_text());
            std::exit(1);
        }
        server_port = service_port("bootps", bootp_server_port_default);
        sockaddr_in bind_addr{};
        bind_addr.sin_family = AF_INET;
        bind_addr.sin_port = server_port;
        if (bind(bootp_socket, reinterpret_cast<sockaddr *>(&bind_addr), sizeof bind_addr) < 0) {
            log_msg(LOG_ERR, "bind: %s", errno_text());
            std::exit(1);
        }
    }
    client_port = service_port("bootpc", bootp_client_port_default);

    struct sigaction sa{};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    if (sigaction(SIGHUP, &sa, nullptr) < 0 || sigaction(SIGUSR1, &sa, nullptr) < 0) {
        log_msg(LOG_ERR, "sigaction: %s", errno_text());
        std::exit(1);
    }
    serve(idle_timeout, opts.dump_path);
    return 0;
}
