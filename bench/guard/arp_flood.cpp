// Generator of good ARP requests for the guard benchmark.
//
//   arp_flood --ethers PAIRS          print a pair file of PAIRS pairs
//   arp_flood IFACE COUNT RATE PAIRS  send COUNT who-has requests out of
//                                     IFACE, RATE per second (0: as fast as
//                                     it can), each from a listed pair and
//                                     for a listed address
//
// Pair i (1-based) is MAC 02:42:00:00:hi:lo with address 10.200.hi.lo, so
// the addresses lie in 10.200.0.0/16. Sending stops after COUNT frames or
// 60 seconds, whichever comes first; the result line is
// "sent N frames in S s: R per second".
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr auto TIME_LIMIT = std::chrono::seconds(60);
constexpr size_t PREBUILT = 4096;  // distinct frames, sent in turn
constexpr int BATCH = 16;          // frames between two looks at the clock

void pair_of(uint32_t i, uint8_t mac[6], uint8_t ip[4])
{
    const uint8_t m[6] = {0x02, 0x42, 0x00, 0x00, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    std::memcpy(mac, m, 6);
    const uint8_t a[4] = {10, 200, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    std::memcpy(ip, a, 4);
}

std::array<uint8_t, 42> request(uint32_t sender, uint32_t target)
{
    std::array<uint8_t, 42> f{};
    uint8_t mac[6], ip[4], tmac[6], tip[4];
    pair_of(sender, mac, ip);
    pair_of(target, tmac, tip);
    std::memset(f.data(), 0xff, 6);
    std::memcpy(&f[6], mac, 6);
    f[12] = 0x08, f[13] = 0x06, f[15] = 1, f[16] = 0x08, f[18] = 6, f[19] = 4, f[21] = 1;
    std::memcpy(&f[22], mac, 6);
    std::memcpy(&f[28], ip, 4);
    std::memcpy(&f[38], tip, 4);
    return f;
}

int usage()
{
    std::fputs("usage: arp_flood --ethers PAIRS | arp_flood IFACE COUNT RATE PAIRS\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--ethers") == 0) {
        uint32_t pairs = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
        for (uint32_t i = 1; i <= pairs && i < 65535; i++) {
            uint8_t mac[6], ip[4];
            pair_of(i, mac, ip);
            std::printf("%02x:%02x:%02x:%02x:%02x:%02x %u.%u.%u.%u\n", mac[0], mac[1], mac[2], mac[3], mac[4],
                        mac[5], ip[0], ip[1], ip[2], ip[3]);
        }
        return 0;
    }
    if (argc != 5)
        return usage();
    const char *iface = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    const double rate = std::strtod(argv[3], nullptr);
    const uint32_t pairs = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    if (count <= 0 || rate < 0 || pairs < 2 || pairs >= 65535)
        return usage();

    int fd = socket(AF_PACKET, SOCK_RAW, 0);
    if (fd < 0) {
        std::perror("socket(AF_PACKET)");
        return 1;
    }
    struct sockaddr_ll to {};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = static_cast<int>(if_nametoindex(iface));
    to.sll_halen = 6;
    std::memset(to.sll_addr, 0xff, 6);
    if (to.sll_ifindex == 0 || bind(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        std::perror(iface);
        return 1;
    }

    std::vector<std::array<uint8_t, 42>> frames;
    uint32_t seed = 12345;
    for (size_t i = 0; i < PREBUILT; i++) {
        seed = seed * 1103515245u + 12345u;
        uint32_t sender = 1 + (seed >> 8) % pairs;
        seed = seed * 1103515245u + 12345u;
        uint32_t target = 1 + (seed >> 8) % pairs;
        frames.push_back(request(sender, target));
    }

    const auto start = clock_type::now();
    const auto deadline = start + TIME_LIMIT;
    long sent = 0;
    while (sent < count) {
        const auto now = clock_type::now();
        if (now >= deadline)
            break;
        if (rate > 0) {
            auto due = start + std::chrono::duration_cast<clock_type::duration>(
                                   std::chrono::duration<double>(static_cast<double>(sent) / rate));
            if (due > now) {
                if (due - now > std::chrono::microseconds(200))
                    std::this_thread::sleep_for(due - now - std::chrono::microseconds(100));
                continue;
            }
        }
        for (int b = 0; b < BATCH && sent < count; b++) {
            const auto &f = frames[static_cast<size_t>(sent) % PREBUILT];
            if (send(fd, f.data(), f.size(), 0) != static_cast<ssize_t>(f.size())) {
                if (errno == ENOBUFS || errno == EAGAIN)
                    continue;
                std::perror("send");
                return 1;
            }
            sent++;
        }
    }
    double secs = std::chrono::duration<double>(clock_type::now() - start).count();
    std::printf("sent %ld frames in %.3f s: %.0f per second\n", sent, secs, sent / secs);
    close(fd);
    return 0;
}
