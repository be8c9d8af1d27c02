// Signatures per second through tokenagent: starts the helper on two
// pipes as the SSH agent does, adds the provider, then sends one sign
// request at a time for its first key and waits for each answer.
//
//   token_sign_agent <tokenagent> <module> <pin> <seconds> <max count>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int to_helper = -1, from_helper = -1;

std::string u32(uint32_t v)
{
    char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                 static_cast<char>(v)};
    return std::string(b, 4);
}

std::string str(const std::string &s)
{
    return u32(static_cast<uint32_t>(s.size())) + s;
}

bool write_all(const std::string &m)
{
    size_t off = 0;
    while (off < m.size()) {
        ssize_t n = write(to_helper, m.data() + off, m.size() - off);
        if (n <= 0)
            return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

bool read_all(char *p, size_t len)
{
    while (len > 0) {
        ssize_t n = read(from_helper, p, len);
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// One request and its reply (type byte first), or an empty text.
std::string exchange(uint8_t type, const std::string &body)
{
    std::string body_with_type = std::string(1, static_cast<char>(type)) + body;
    if (!write_all(u32(static_cast<uint32_t>(body_with_type.size())) + body_with_type))
        return {};
    unsigned char len[4];
    if (!read_all(reinterpret_cast<char *>(len), 4))
        return {};
    uint32_t n = (uint32_t{len[0]} << 24) | (uint32_t{len[1]} << 16) | (uint32_t{len[2]} << 8) | len[3];
    std::string reply(n, '\0');
    if (n > 1 << 20 || !read_all(reply.data(), n))
        return {};
    return reply;
}

int die(const char *what)
{
    fprintf(stderr, "token_sign_agent: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: token_sign_agent <tokenagent> <module> <pin> <seconds> <max count>\n");
        return 2;
    }
    double seconds = atof(argv[4]);
    long max_count = atol(argv[5]);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return die("pipe");
    pid_t pid = fork();
    if (pid < 0)
        return die("fork");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execl(argv[1], argv[1], static_cast<char *>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_helper = in[1];
    from_helper = out[0];

    std::string r = exchange(20, str(argv[2]) + str(argv[3]));
    if (r.size() < 9 || r[0] != 12)
        return die("add failed");
    uint32_t blen = (uint32_t{static_cast<unsigned char>(r[5])} << 24) |
                    (uint32_t{static_cast<unsigned char>(r[6])} << 16) |
                    (uint32_t{static_cast<unsigned char>(r[7])} << 8) | static_cast<unsigned char>(r[8]);
    if (r.size() < 9 + blen)
        return die("short identities answer");
    std::string blob = r.substr(9, blen);

    std::string digest = std::string("\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20", 19) +
                         std::string(32, '\0');
    auto start = std::chrono::steady_clock::now();
    long count = 0;
    double elapsed = 0;
    while (count < max_count && elapsed < seconds) {
        digest[50] = static_cast<char>(count);
        r = exchange(13, str(blob) + str(digest) + u32(0));
        if (r.empty() || r[0] != 14)
            return die("sign failed");
        count++;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    printf("%.1f\n", count / elapsed);
    close(to_helper);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : die("helper did not end cleanly");
}
