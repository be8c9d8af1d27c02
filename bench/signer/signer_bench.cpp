// Times whole runs of the signer, from fork to exit with a signature on a
// real loopback connection, interleaved with runs of a trivial program.
//
//   signer_bench <hostsigner> <trivial> <ed25519 public key file> <runs>
//
// Run it where /etc/ssh holds the test configuration and host key. Prints
// the median and 90th percentile of each side in milliseconds.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bytes = std::string;

bytes u32(uint32_t v)
{
    bytes b(4, '\0');
    for (int i = 0; i < 4; i++)
        b[i] = (char)(v >> (24 - 8 * i));
    return b;
}

bytes str(const bytes &s)
{
    return u32((uint32_t)s.size()) + s;
}

// The public key file's type name and blob.
bool read_public_key(const char *path, bytes *alg, bytes *blob)
{
    std::ifstream in(path);
    std::string b64;
    if (!(in >> *alg >> b64))
        return false;
    static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned acc = 0;
    int bits = 0;
    for (char c : b64) {
        size_t v = chars.find(c);
        if (v == std::string::npos)
            break;
        acc = (acc << 6) | (unsigned)v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            blob->push_back((char)((acc >> bits) & 0xff));
        }
    }
    return !blob->empty();
}

// One run: the program with the request on its standard input; returns
// the milliseconds taken, or -1 if it failed.
double run_once(const char *prog, const bytes &request, bool expect_reply)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return -1;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execl(prog, prog, (char *)nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    ssize_t w = write(in[1], request.data(), request.size());
    close(in[1]);
    char buf[4096];
    size_t got = 0;
    for (ssize_t n; (n = read(out[0], buf, sizeof(buf))) > 0;)
        got += (size_t)n;
    close(out[0]);
    int status;
    waitpid(pid, &status, 0);
    auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || (expect_reply && (got < 5 || w < 0)))
        return -1;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[(size_t)(p * (double)(v.size() - 1) + 0.5)];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: signer_bench hostsigner trivial key.pub runs\n");
        return 2;
    }
    int runs = atoi(argv[4]);
    // The trivial program exits without reading its input.
    signal(SIGPIPE, SIG_IGN);
    bytes alg, blob;
    if (!read_public_key(argv[3], &alg, &blob)) {
        fprintf(stderr, "signer_bench: cannot read %s\n", argv[3]);
        return 1;
    }

    // A real TCP connection on loopback; the client's end is inherited.
    int lsock = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t slen = sizeof(sin);
    if (lsock < 0 || bind(lsock, (struct sockaddr *)&sin, sizeof(sin)) != 0 || listen(lsock, 1) != 0 ||
        getsockname(lsock, (struct sockaddr *)&sin, &slen) != 0) {
        perror("signer_bench: listen");
        return 1;
    }
    int client = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(client, (struct sockaddr *)&sin, sizeof(sin)) != 0) {
        perror("signer_bench: connect");
        return 1;
    }
    int server = accept(lsock, nullptr, nullptr);
    struct sockaddr_in local = {};
    slen = sizeof(local);
    getsockname(client, (struct sockaddr *)&local, &slen);
    char host[NI_MAXHOST];
    if (getnameinfo((struct sockaddr *)&local, slen, host, sizeof(host), nullptr, 0, NI_NAMEREQD) != 0) {
        fprintf(stderr, "signer_bench: no name for the loopback address\n");
        return 1;
    }
    struct passwd *pw = getpwuid(getuid());

    bytes data = str(bytes(32, '\xa5')) + bytes(1, (char)50) + str("server") + str("ssh-connection") +
                 str("hostbased") + str(alg) + str(blob) + str(std::string(host) + ".") + str(pw->pw_name);
    bytes body = bytes(1, (char)2) + u32((uint32_t)client) + str(data);
    bytes request = u32((uint32_t)body.size()) + body;

    std::vector<double> signer, trivial;
    for (int i = 0; i < runs; i++) {
        double t = run_once(argv[2], request, false);
        double s = run_once(argv[1], request, true);
        if (t < 0 || s < 0) {
            fprintf(stderr, "signer_bench: run %d failed\n", i);
            return 1;
        }
        trivial.push_back(t);
        signer.push_back(s);
    }
    close(server);
    close(client);
    close(lsock);

    double ms = percentile(signer, 0.5), mt = percentile(trivial, 0.5);
    printf("runs: %d (interleaved)\n", runs);
    printf("trivial program:  median %.3f ms  p90 %.3f ms\n", mt, percentile(trivial, 0.9));
    printf("hostsigner:       median %.3f ms  p90 %.3f ms\n", ms, percentile(signer, 0.9));
    printf("difference of medians: %.3f ms; ratio %.2f\n", ms - mt, ms / mt);
    return 0;
}
