#include "ssh/common/message_framing.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ssh/common/log.h"
#include "ssh/common/sshbuf.h"

namespace {

// Reads or writes exactly len bytes, resuming after interruptions. Returns
// the bytes moved; fewer than len means end of input or an error (errno).
size_t io_full(ssize_t (*op)(int, void *, size_t), int fd, void *p, size_t len)
{
    auto *b = static_cast<unsigned char *>(p);
    size_t done = 0;
    while (done < len) {
        ssize_t n = op(fd, b + done, len - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return done;
        }
        if (n == 0) {
            errno = EPIPE;
            return done;
        }
        done += (size_t)n;
    }
    return done;
}

ssize_t write_op(int fd, void *p, size_t len) { return write(fd, p, len); }

} // namespace

int ssh_msg_send(int fd, uint8_t type, struct sshbuf *m)
{
    size_t mlen = sshbuf_len(m);
    if (mlen + 1 > UINT32_MAX) {
        errno = EMSGSIZE;
        return -1;
    }
    unsigned char head[5];
    put_u32(head, (uint32_t)(mlen + 1));
    head[4] = type;
    if (io_full(write_op, fd, head, sizeof(head)) != sizeof(head)) {
        error("ssh_msg_send: write: %s", strerror(errno));
        return -1;
    }
    if (mlen != 0 &&
        io_full(write_op, fd, const_cast<unsigned char *>(sshbuf_ptr(m)), mlen) != mlen) {
        error("ssh_msg_send: write: %s", strerror(errno));
        return -1;
    }
    return 0;
}

int ssh_msg_recv(int fd, struct sshbuf *m)
{
    unsigned char head[4];
    sshbuf_reset(m);
    size_t got = io_full(read, fd, head, sizeof(head));
    if (got != sizeof(head)) {
        if (got == 0 && errno == EPIPE)
            return SSH_ERR_CONN_CLOSED;
        if (errno != EPIPE)
            error("ssh_msg_recv: read: header: %s", strerror(errno));
        return errno == EPIPE ? SSH_ERR_CONN_CLOSED : SSH_ERR_SYSTEM_ERROR;
    }
    uint32_t len = get_u32(head);
    if (len > SSH_MSG_MAX_LEN) {
        error("ssh_msg_recv: read: bad msg_len %u", len);
        return SSH_ERR_MESSAGE_TOO_LARGE;
    }
    unsigned char *p;
    int r = sshbuf_reserve(m, len, &p);
    if (r != 0)
        return r;
    if (io_full(read, fd, p, len) != len) {
        int closed = errno == EPIPE;
        if (!closed)
            error("ssh_msg_recv: read: %s", strerror(errno));
        sshbuf_reset(m);
        return closed ? SSH_ERR_CONN_CLOSED : SSH_ERR_SYSTEM_ERROR;
    }
    return 0;
}
