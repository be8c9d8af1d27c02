// Load generator of the relay benchmark.  Sends BOOTREQUESTs from a socket
// in the clients' network namespace to the relay, and counts them where they
// arrive, on port 67 of a socket in the server's namespace.
//
//   relay_load CLIENT_NS SERVER_NS RELAY_ADDRESS COUNT RATE
//
// RATE is requests per second, 0 for as fast as possible.  Prints one line:
//   sent N received M lost L seconds T rate R
// where R is the rate at which requests arrived at the server.  The run
// stops once all requests arrived or 2 s after the last one was sent.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double quiet_after_send = 2.0;   // seconds to wait for stragglers
constexpr long count_limit = 10000000;

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool enter_netns(const char *name)
{
    std::string path = std::string("/var/run/netns/") + name;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWNET) < 0) {
        std::fprintf(stderr, "relay_load: cannot enter %s: %s\n", name, std::strerror(errno));
        return false;
    }
    close(fd);
    return true;
}

int udp_socket(uint16_t port, int rcvbuf)
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    if (s < 0)
        return -1;
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (rcvbuf > 0)
        setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &rcvbuf, sizeof rcvbuf);
    struct sockaddr_in sin;
    std::memset(&sin, 0, sizeof sin);
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    if (bind(s, reinterpret_cast<struct sockaddr *>(&sin), sizeof sin) < 0) {
        close(s);
        return -1;
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: relay_load client_ns server_ns relay_address count rate\n");
        return 2;
    }
    long count = std::atol(argv[4]);
    double rate = std::atof(argv[5]);
    struct sockaddr_in relay;
    std::memset(&relay, 0, sizeof relay);
    relay.sin_family = AF_INET;
    relay.sin_port = htons(67);
    if (count <= 0 || count > count_limit || rate < 0 || inet_aton(argv[3], &relay.sin_addr) == 0) {
        std::fprintf(stderr, "relay_load: bad arguments\n");
        return 2;
    }

    if (!enter_netns(argv[2]))
        return 1;
    int sink = udp_socket(67, 16 << 20);
    if (!enter_netns(argv[1]))
        return 1;
    int src = udp_socket(68, 0);
    if (sink < 0 || src < 0) {
        std::fprintf(stderr, "relay_load: sockets: %s\n", std::strerror(errno));
        return 1;
    }

    unsigned char req[300];
    std::memset(req, 0, sizeof req);
    req[0] = 1;              // BOOTREQUEST
    req[1] = 1;
    req[2] = 6;
    req[9] = 10;             // secs: above the default minimum wait
    const unsigned char mac[6] = {0x02, 0, 0x5e, 1, 2, 3};
    std::memcpy(req + 28, mac, 6);
    const unsigned char cookie[4] = {99, 130, 83, 99};
    std::memcpy(req + 236, cookie, 4);

    std::vector<uint8_t> seen(static_cast<size_t>(count), 0);
    long received = 0;
    double first_sent = 0, last_received = 0;
    unsigned char buf[1536];
    auto drain = [&]() {
        for (;;) {
            ssize_t n = recv(sink, buf, sizeof buf, 0);
            if (n < 0)
                return;
            if (n < 8)
                continue;
            uint32_t xid;
            std::memcpy(&xid, buf + 4, 4);
            xid = ntohl(xid);
            if (xid < static_cast<uint32_t>(count) && !seen[xid]) {
                seen[xid] = 1;
                received++;
                last_received = now();
            }
        }
    };

    long sent = 0;
    first_sent = now();
    while (sent < count) {
        long due = count;
        if (rate > 0) {
            due = static_cast<long>((now() - first_sent) * rate) + 1;
            if (due > count)
                due = count;
        }
        while (sent < due) {
            uint32_t xid = htonl(static_cast<uint32_t>(sent));
            std::memcpy(req + 4, &xid, 4);
            if (sendto(src, req, sizeof req, 0, reinterpret_cast<struct sockaddr *>(&relay), sizeof relay) < 0) {
                if (errno == EAGAIN || errno == ENOBUFS)
                    break;   // the sender's own queue is full: try again soon
            }
            sent++;
            if ((sent & 31) == 0)
                drain();
        }
        drain();
        if (rate > 0 && sent < count) {
            struct timespec pause = {0, 20000};
            nanosleep(&pause, nullptr);
        }
    }
    double sent_done = now();
    while (received < count && now() - sent_done < quiet_after_send) {
        drain();
        struct timespec pause = {0, 100000};
        nanosleep(&pause, nullptr);
    }
    double seconds = (received > 0 ? last_received : now()) - first_sent;
    std::printf("sent %ld received %ld lost %ld seconds %.3f rate %.0f\n", sent, received,
                count - received, seconds, seconds > 0 ? static_cast<double>(received) / seconds : 0.0);
    return 0;
}
