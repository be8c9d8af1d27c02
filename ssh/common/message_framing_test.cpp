#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ssh/common/message_framing.h"
#include "ssh/common/sshbuf.h"

namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fd), 0); }
    ~Pipe()
    {
        for (int f : fd)
            if (f >= 0)
                close(f);
    }
    void close_write()
    {
        close(fd[1]);
        fd[1] = -1;
    }
};

TEST(Msg, SendThenReceiveKeepsTypeByteFirst)
{
    Pipe p;
    struct sshbuf *m = sshbuf_new();
    ASSERT_EQ(sshbuf_put_cstring(m, "signature"), 0);
    ASSERT_EQ(ssh_msg_send(p.fd[1], 2, m), 0);
    unsigned char head[5];
    ASSERT_EQ(read(p.fd[0], head, 5), 5);
    EXPECT_EQ(get_u32(head), 1u + 4 + 9);
    EXPECT_EQ(head[4], 2);
    // Put it back (minus what was read) and receive a whole message.
    ASSERT_EQ(ssh_msg_send(p.fd[1], 2, m), 0);
    struct sshbuf *in = sshbuf_new();
    unsigned char junk[13];
    ASSERT_EQ(read(p.fd[0], junk, 13), 13);
    ASSERT_EQ(ssh_msg_recv(p.fd[0], in), 0);
    uint8_t type;
    char *s;
    ASSERT_EQ(sshbuf_get_u8(in, &type), 0);
    EXPECT_EQ(type, 2);
    ASSERT_EQ(sshbuf_get_cstring(in, &s, nullptr), 0);
    EXPECT_STREQ(s, "signature");
    free(s);
    sshbuf_free(m);
    sshbuf_free(in);
}

TEST(Msg, ReceiveFailures)
{
    struct Case {
        const char *what;
        std::string bytes;
        int want;
    };
    std::string too_big = std::string("\x00\x04\x00\x01", 4);  // 256 KiB + 1
    const Case cases[] = {
        {"nothing", "", SSH_ERR_CONN_CLOSED},
        {"half a length", std::string("\x00\x00", 2), SSH_ERR_CONN_CLOSED},
        {"short body", std::string("\x00\x00\x00\x05\x02xx", 7), SSH_ERR_CONN_CLOSED},
        {"too large", too_big, SSH_ERR_MESSAGE_TOO_LARGE},
    };
    for (const auto &c : cases) {
        Pipe p;
        ASSERT_EQ(write(p.fd[1], c.bytes.data(), c.bytes.size()), (ssize_t)c.bytes.size());
        p.close_write();
        struct sshbuf *in = sshbuf_new();
        EXPECT_EQ(ssh_msg_recv(p.fd[0], in), c.want) << c.what;
        EXPECT_EQ(sshbuf_len(in), 0u) << c.what;
        sshbuf_free(in);
    }
    struct sshbuf *m = sshbuf_new();
    EXPECT_EQ(ssh_msg_send(-1, 2, m), -1);
    EXPECT_EQ(ssh_msg_recv(-1, m), SSH_ERR_SYSTEM_ERROR);
    sshbuf_free(m);
}

} // namespace
