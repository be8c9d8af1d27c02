// rmp_echo IFNAME SIZE: answers RMP probes, boot requests and read requests
// on IFNAME as a boot server would, for a virtual file of SIZE bytes whose
// data is a constant buffer: no file is opened, positioned or read.  The
// baseline of bench/rmp.sh.  Stops on SIGTERM or after 10 minutes.
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr unsigned short ETH_P_LLC = 0x0004;
constexpr size_t MAX_FRAME = 1514;
constexpr size_t READ_MAX = 1482;
constexpr time_t LIFETIME = 600;   // seconds

volatile sig_atomic_t stop;
void on_term(int) { stop = 1; }

uint16_t get16(const unsigned char *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t get32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void put16(unsigned char *p, unsigned v) { p[0] = static_cast<unsigned char>(v >> 8); p[1] = static_cast<unsigned char>(v); }

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: rmp_echo IFNAME SIZE\n");
        return 2;
    }
    unsigned long size = std::strtoul(argv[2], nullptr, 10);
    int fd = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_LLC));
    struct sockaddr_ll sll;
    std::memset(&sll, 0, sizeof sll);
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_LLC);
    sll.sll_ifindex = static_cast<int>(if_nametoindex(argv[1]));
    if (fd < 0 || sll.sll_ifindex == 0 || bind(fd, reinterpret_cast<sockaddr *>(&sll), sizeof sll) < 0) {
        std::perror("rmp_echo: socket");
        return 1;
    }
    socklen_t slen = sizeof sll;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sll), &slen);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_term;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    struct timeval tick = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    static unsigned char data[READ_MAX];
    std::memset(data, 0x5A, sizeof data);
    std::fprintf(stderr, "rmp_echo: ready\n");

    unsigned char in[MAX_FRAME], out[MAX_FRAME];
    time_t end = time(nullptr) + LIFETIME;
    while (!stop && time(nullptr) < end) {
        ssize_t n = recv(fd, in, sizeof in, 0);
        if (n < 34 || in[14] != 0xF8 || get16(in + 16) != 0x0300 || get16(in + 20) != 0x0608)
            continue;
        std::memcpy(out, in + 6, 6);
        std::memcpy(out + 6, sll.sll_addr, 6);
        std::memcpy(out + 14, in + 14, 6);
        put16(out + 20, 0x0609);
        put16(out + 22, 0x0608);
        size_t len;
        if (in[24] == 1) {                       // boot request or probe: session 1, file name echoed
            std::memcpy(out + 24, "\x81\0", 2);
            std::memcpy(out + 26, in + 26, 4);
            put16(out + 30, get16(in + 30) == 0xFFFF ? 0 : 1);
            put16(out + 32, 2);
            size_t nl = in[54];
            out[34] = static_cast<unsigned char>(nl);
            std::memcpy(out + 35, in + 55, nl);
            len = 35 + nl;
        } else if (in[24] == 2) {                // read request
            uint32_t off = get32(in + 26);
            size_t want = get16(in + 32);
            if (want > READ_MAX)
                want = READ_MAX;
            size_t d = off >= size ? 0 : (size - off < want ? size - off : want);
            out[24] = 0x82;
            out[25] = d > 0 ? 0 : 2;
            std::memcpy(out + 26, in + 26, 6);
            std::memcpy(out + 32, data, d);
            len = 32 + d;
        } else {
            continue;
        }
        put16(out + 12, static_cast<unsigned>(len - 14));
        if (send(fd, out, len, 0) < 0)
            std::perror("rmp_echo: send");
    }
    close(fd);
    return 0;
}
