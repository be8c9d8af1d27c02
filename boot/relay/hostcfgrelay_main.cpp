#include "boot/relay/hostcfgrelay_main.h"

#include "boot/common/arp_entry.h"
#include "boot/common/boot_log.h"
#include "boot/common/bootp.h"
#include "boot/common/interface_choice.h"
#include "boot/relay/relay_config.h"
#include "boot/relay/relay_forward.h"
#include "boot/relay/relay_options.h"
#include "platform/owners/owners.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr const char *relay_version = "2.4";
constexpr int relay_patch_level = 3;

// The whole state of the running relay.
struct relay_state {
    struct relay_config cfg;
    unique_fd sock;                     // own socket, or descriptor 0 under the super-server
    std::unique_ptr<uint8_t[]> packet_buffer;
    int packet_length = 0;
};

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
        log_msg(LOG_ERR, "bind: %s", errno_text());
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

// Kernel index of a SIOCGIFCONF interface name; an address label such as
// "eth0:1" names its device before the colon.  0 when there is none.
unsigned interface_index(const char *name)
{
    char dev[IF_NAMESIZE];
    std::snprintf(dev, sizeof dev, "%.*s", static_cast<int>(std::strcspn(name, ":")), name);
    return if_nametoindex(dev);
}

void send_packet(const struct relay_state &st, const struct relay_send &out)
{
    struct sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr = out.to;
    to.sin_port = htons(out.port);
    struct iovec iov = {st.packet_buffer.get(), static_cast<size_t>(st.packet_length)};
    struct msghdr msg;
    std::memset(&msg, 0, sizeof msg);
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(struct cmsghdr) unsigned char control[CMSG_SPACE(sizeof(struct in_pktinfo))];
    if (out.broadcast && out.via != nullptr) {
        // No route places the limited broadcast on an interface: name the
        // one facing the client, and its address as the source.
        std::memset(control, 0, sizeof control);
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        struct cmsghdr *cm = CMSG_FIRSTHDR(&msg);
        cm->cmsg_level = IPPROTO_IP;
        cm->cmsg_type = IP_PKTINFO;
        cm->cmsg_len = CMSG_LEN(sizeof(struct in_pktinfo));
        struct in_pktinfo pi;
        std::memset(&pi, 0, sizeof pi);
        pi.ipi_ifindex = static_cast<int>(interface_index(out.via->name));
        pi.ipi_spec_dst = out.via->addr;
        std::memcpy(CMSG_DATA(cm), &pi, sizeof pi);
    }
    if (sendmsg(st.sock.get(), &msg, 0) < 0)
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
        // for ever.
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

[[noreturn]] void relay_loop(struct relay_state &st)
{
    // Datagrams already waiting are taken without a wait; select is for
    // waiting, with the idle time-out counted from the last datagram.
    constexpr int burst = 64;
    for (;;) {
        for (int i = 0; i < burst && receive_one(st); i++) {
        }
        fd_set readfds;
        FD_ZERO(&readfds);
        FD_SET(st.sock.get(), &readfds);
        struct timeval tv = {st.cfg.idle_timeout, 0};
        int n = select(st.sock.get() + 1, &readfds, nullptr, nullptr,
                       st.cfg.idle_timeout > 0 ? &tv : nullptr);
        if (n < 0) {
            if (errno != EINTR)
                log_msg(LOG_ERR, "select: %s", errno_text());
            continue;
        }
        if (n == 0) {
            log_msg(LOG_INFO, "exiting after %ld minutes of inactivity", st.cfg.idle_timeout / 60);
            std::exit(0);
        }
    }
}

} // namespace

int hostcfgrelay_main(int argc, char **argv)
{
    static struct relay_state st;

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

    if (st.cfg.standalone) {
        if (debug_level <= 2) {
            pid_t pid = fork();
            if (pid < 0) {
                perror("fork");
                return 1;
            }
            if (pid > 0)
                std::exit(0);
            if (setsid() < 0)
                perror("setsid");
        }
        st.sock = open_standalone_socket(&st);
        if (!st.sock)
            return 1;
        st.cfg.idle_timeout = 0;
    } else {
        st.sock.reset(0);
    }
    allow_broadcast(st.sock.get());
    st.cfg.client_port = service_port("bootpc", bootp_client_port_default);

    relay_loop(st);
}
