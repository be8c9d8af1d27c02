#include "platform/netlink/netlink.h"

#include <sys/socket.h>

namespace {

// A dump's datagrams are sized by the reader's buffer, up to 32 KiB.
constexpr size_t answer_room = 32768;

uint32_t own_port(int fd)
{
    struct sockaddr_nl sa = {};
    socklen_t len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&sa), &len) < 0)
        return 0;   // no port check then
    return sa.nl_pid;
}

// Whether a datagram answers the request numbered `seq` made from `port`.
bool answers(const void *buf, size_t len, uint32_t seq, uint32_t port)
{
    auto *first = static_cast<const struct nlmsghdr *>(buf);
    return mnl_nlmsg_ok(first, static_cast<int>(len)) && mnl_nlmsg_seq_ok(first, seq) &&
           mnl_nlmsg_portid_ok(first, port);
}

} // namespace

unique_fd nl_open(int flags)
{
    unique_fd fd(socket(AF_NETLINK, SOCK_RAW | flags, NETLINK_ROUTE));
    if (!fd)
        return fd;
    struct sockaddr_nl sa = {};
    sa.nl_family = AF_NETLINK;
    if (bind(fd.get(), reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) < 0)
        return unique_fd();
    // Strict checking makes single-entry queries (one neighbour, one link)
    // answer for that entry alone.
    int one = 1;
    setsockopt(fd.get(), SOL_NETLINK, NETLINK_GET_STRICT_CHK, &one, sizeof one);
    return fd;
}

nl_request::nl_request(uint16_t type, uint16_t flags, uint32_t seq)
    : hdr_(mnl_nlmsg_put_header(buf_))
{
    hdr_->nlmsg_type = type;
    hdr_->nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
    hdr_->nlmsg_seq = seq;
}

void nl_request::attr(uint16_t type, const void *data, size_t len)
{
    if (!mnl_attr_put_check(hdr_, sizeof buf_, type, len, data))
        fits_ = false;
}

int netlink_detail::exchange(int fd, const nl_request &req, mnl_cb_t on_message, void *data)
{
    if (!req.fits()) {
        errno = EMSGSIZE;
        return NL_REFUSED;
    }
    const struct nlmsghdr *h = req.header();
    struct sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, h, h->nlmsg_len, 0, reinterpret_cast<struct sockaddr *>(&kernel),
               sizeof kernel) < 0)
        return NL_REFUSED;
    uint32_t port = own_port(fd);
    alignas(struct nlmsghdr) unsigned char buf[answer_room];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return NL_NO_ANSWER;
        }
        if (n == 0) {
            errno = EIO;
            return NL_NO_ANSWER;
        }
        size_t len = static_cast<size_t>(n);
        if (!answers(buf, len, h->nlmsg_seq, port))
            continue;   // left over from an earlier request
        int rc = mnl_cb_run(buf, len, h->nlmsg_seq, port, on_message, data);
        if (rc == MNL_CB_ERROR)
            return NL_REFUSED;
        if (rc == MNL_CB_STOP)
            return NL_OK;
    }
}
