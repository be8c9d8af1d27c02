// Load generator of the BOOTP server benchmark. It acts as a relay agent:
// from port 67 of its own address it sends unicast BOOTREQUESTs with giaddr
// set, for hardware addresses read from a file, keeping OUTSTANDING requests
// in flight, and takes the replies on the same socket.
//
//   bootp_load SELF SERVER MACS COUNT OUTSTANDING
//
// Prints: replies N lost L seconds T rate R p50_us A p99_us B
// A request without a reply within 1 s counts as lost and is sent anew.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr size_t request_size = 300;
constexpr double lost_after = 1.0;       // seconds
constexpr double run_limit = 120.0;      // seconds, whatever COUNT says

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::vector<std::array<uint8_t, 6>> read_macs(const char *path)
{
    std::vector<std::array<uint8_t, 6>> macs;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::array<uint8_t, 6> m{};
        unsigned b[6];
        if (std::sscanf(line.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) == 6) {
            for (int i = 0; i < 6; i++)
                m[i] = static_cast<uint8_t>(b[i]);
            macs.push_back(m);
        }
    }
    return macs;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: bootp_load SELF SERVER MACS COUNT OUTSTANDING\n");
        return 2;
    }
    in_addr self{}, server{};
    inet_aton(argv[1], &self);
    inet_aton(argv[2], &server);
    auto macs = read_macs(argv[3]);
    long count = std::atol(argv[4]);
    int outstanding = std::atoi(argv[5]);
    if (macs.empty() || count <= 0 || outstanding <= 0)
        return 2;

    int s = socket(AF_INET, SOCK_DGRAM, 0);
    int buf = 4 << 20;
    setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &buf, sizeof buf);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr = self;
    me.sin_port = htons(67);
    if (bind(s, reinterpret_cast<sockaddr *>(&me), sizeof me) < 0) {
        std::perror("bootp_load: bind");
        return 1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = server;
    to.sin_port = htons(67);

    struct slot { uint32_t xid; double sent; };
    std::vector<slot> slots(outstanding);
    std::vector<double> latencies;
    latencies.reserve(count);
    uint32_t next_xid = 1;
    long sent = 0, lost = 0;
    auto send_one = [&](int i) {
        uint8_t pkt[request_size] = {};
        pkt[0] = 1;
        pkt[1] = 1;
        pkt[2] = 6;
        uint32_t xid = next_xid++;
        std::memcpy(pkt + 4, &xid, 4);
        std::memcpy(pkt + 24, &self, 4);
        std::memcpy(pkt + 28, macs[(xid * 2654435761u) % macs.size()].data(), 6);
        const uint8_t cookie[] = {99, 130, 83, 99, 255};
        std::memcpy(pkt + 236, cookie, sizeof cookie);
        slots[i] = {xid, now()};
        sendto(s, pkt, sizeof pkt, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        sent++;
    };

    double start = now();
    for (int i = 0; i < outstanding; i++)
        send_one(i);
    uint8_t reply[1536];
    while (static_cast<long>(latencies.size()) < count && now() - start < run_limit) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            ssize_t n = recv(s, reply, sizeof reply, 0);
            if (n < 236 || reply[0] != 2)
                continue;
            uint32_t xid;
            std::memcpy(&xid, reply + 4, 4);
            for (int i = 0; i < outstanding; i++) {
                if (slots[i].xid == xid) {
                    latencies.push_back(now() - slots[i].sent);
                    send_one(i);
                    break;
                }
            }
        }
        double t = now();
        for (int i = 0; i < outstanding; i++) {
            if (t - slots[i].sent > lost_after) {
                lost++;
                send_one(i);
            }
        }
    }
    double seconds = now() - start;
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double q) {
        return latencies.empty() ? 0.0 : latencies[static_cast<size_t>(q * (latencies.size() - 1))] * 1e6;
    };
    std::printf("replies %zu lost %ld seconds %.3f rate %.0f p50_us %.0f p99_us %.0f\n", latencies.size(),
                lost, seconds, latencies.size() / seconds, pct(0.50), pct(0.99));
    close(s);
    return latencies.empty() ? 1 : 0;
}
