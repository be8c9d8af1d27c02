// A stand-in for a network daemon started by a super-server: it reports how
// it was started (argument vector, one environment variable, its pid, the
// kind of socket on descriptors 0 and 1) to the peer on that socket. For a datagram
// socket it answers the first datagram with the report.
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

static std::string socket_kind(int fd)
{
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0)
        return "none";
    return type == SOCK_STREAM ? "stream" : type == SOCK_DGRAM ? "dgram" : "other";
}

int main(int argc, char **argv)
{
    std::string report = "argv:";
    for (int i = 0; i < argc; i++)
        report += std::string(i ? "|" : "") + argv[i];
    const char *probe = std::getenv("KIT_PROBE");
    report += std::string("\nenv:") + (probe ? probe : "-");
    report += "\npid:" + std::to_string(getpid());
    report += "\nfd0:" + socket_kind(0) + " fd1:" + socket_kind(1) + "\n";

    if (socket_kind(0) == "dgram") {
        char buf[2048];
        sockaddr_storage peer{};
        socklen_t plen = sizeof peer;
        if (recvfrom(0, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&peer), &plen) < 0)
            return 1;
        return sendto(0, report.data(), report.size(), 0, reinterpret_cast<sockaddr *>(&peer), plen) < 0;
    }
    return write(1, report.data(), report.size()) < 0;
}
