// socket_stdin PATH COMMAND [ARG...]: connect to the Unix stream socket PATH,
// put the connection on standard input and execute COMMAND.
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/owners/owners.h"

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PATH COMMAND [ARG...]\n", argv[0]);
        return 2;
    }
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (std::strlen(argv[1]) >= sizeof address.sun_path) {
        std::fprintf(stderr, "%s: path too long\n", argv[0]);
        return 2;
    }
    std::strcpy(address.sun_path, argv[1]);
    unique_fd fd(socket(AF_UNIX, SOCK_STREAM, 0));
    if (!fd || connect(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) < 0) {
        std::perror(argv[1]);
        return 1;
    }
    if (dup2(fd.get(), STDIN_FILENO) < 0) {
        std::perror("dup2");
        return 1;
    }
    fd.reset();
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    return 127;
}
