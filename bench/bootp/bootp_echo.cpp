// The floor of the BOOTP server benchmark: a responder that turns every
// request into a reply without looking anything up (op set to 2) and sends
// it to giaddr on port 67, as a server answers a relay agent.
//
//   bootp_echo ADDRESS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    inet_aton(argv[1], &me.sin_addr);
    me.sin_port = htons(67);
    if (bind(s, reinterpret_cast<sockaddr *>(&me), sizeof me) < 0) {
        std::perror("bootp_echo: bind");
        return 1;
    }
    uint8_t pkt[1536];
    for (;;) {
        ssize_t n = recv(s, pkt, sizeof pkt, 0);
        if (n < 300)
            continue;
        pkt[0] = 2;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        std::memcpy(&to.sin_addr, pkt + 24, 4);
        to.sin_port = htons(67);
        sendto(s, pkt, n, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
}
