// Baseline of the relay benchmark: the least a forwarder can do.  Receives
// datagrams on UDP port 67 and sends each, unchanged, to one server.
//   udp_forwarder SERVER_ADDRESS [PORT]
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: udp_forwarder server [port]\n");
        return 1;
    }
    int port = argc > 2 ? std::atoi(argv[2]) : 67;
    struct sockaddr_in server;
    std::memset(&server, 0, sizeof server);
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_aton(argv[1], &server.sin_addr) == 0) {
        std::fprintf(stderr, "udp_forwarder: bad address %s\n", argv[1]);
        return 1;
    }
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in any;
    std::memset(&any, 0, sizeof any);
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<uint16_t>(port));
    if (s < 0 || bind(s, reinterpret_cast<struct sockaddr *>(&any), sizeof any) < 0) {
        perror("udp_forwarder: bind");
        return 1;
    }
    static unsigned char buf[1536];
    for (;;) {
        ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n > 0)
            sendto(s, buf, static_cast<size_t>(n), 0, reinterpret_cast<struct sockaddr *>(&server), sizeof server);
    }
}
