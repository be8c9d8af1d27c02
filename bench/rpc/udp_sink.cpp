// The baseline of the spray benchmark: a plain UDP receive loop that
// counts datagrams, from the first until none came for IDLE_MS.
//
//   rpc_udp_sink PORT IDLE_MS
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: rpc_udp_sink PORT IDLE_MS\n");
        return 2;
    }
    int idle_ms = atoi(argv[2]);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<uint16_t>(atoi(argv[1])));
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr *>(&sin), sizeof sin) < 0) {
        perror("rpc_udp_sink");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);

    char buf[65536];
    unsigned long counted = 0;
    struct timeval first = {}, last = {};
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, counted ? idle_ms : 60000);
        if (r <= 0)
            break;
        if (recv(fd, buf, sizeof buf, 0) < 0)
            continue;
        gettimeofday(&last, nullptr);
        if (counted++ == 0)
            first = last;
    }
    double elapsed = static_cast<double>(last.tv_sec - first.tv_sec) +
                     (last.tv_usec - first.tv_usec) / 1e6;
    printf("counted %lu elapsed %.6f rate %.0f\n", counted, elapsed,
           elapsed > 0 ? counted / elapsed : 0.0);
    return 0;
}
