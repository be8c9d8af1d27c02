#include "platform/bpf/bpf_device.h"

#include "platform/owners/unique_fd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <net/if_arp.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t ETHER_ADDR_BYTES = 6;
// Frames read per system call at most.
constexpr size_t BPF_MAXBATCH = 64;
// Bytes of control data per frame: packet auxiliary data and a time stamp.
constexpr size_t BPF_CMSGSPACE = CMSG_SPACE(sizeof(struct tpacket_auxdata)) + CMSG_SPACE(sizeof(struct timeval));
// Queued frames dropped at most by one flush.
constexpr int BPF_MAXFLUSH = 100000;

struct bpf_device {
    unique_fd fd;
    unsigned int buflen = BPF_DEFAULT_BUFSIZE;
    int ifindex = 0;                 // 0: not bound
    unsigned short hatype = 0;
    unsigned char hwaddr[ETHER_ADDR_BYTES] = {};
    size_t snaplen = 65535;          // largest accept of the filter
    unsigned int recv = 0;           // sums of the kernel's counters
    unsigned int drop = 0;
    // Per-batch scratch for recvmmsg, sized on the first read.
    std::vector<struct mmsghdr> msgs;
    std::vector<struct iovec> iovs;
    std::vector<unsigned char> cmsgs;
};

std::unique_ptr<bpf_device> devices[BPF_MAXDEVICES];

bpf_device *find_device(int fd)
{
    if (fd < 0)
        return nullptr;
    for (const auto &d : devices)
        if (d != nullptr && d->fd.get() == fd)
            return d.get();
    return nullptr;
}

// Unit number of "/dev/bpf<n>", -1 for "/dev/bpf" (any unit), -2 if the
// path names no device.
int parse_unit(const char *path)
{
    static const char prefix[] = "/dev/bpf";
    if (path == nullptr || std::strncmp(path, prefix, sizeof prefix - 1) != 0)
        return -2;
    const char *p = path + sizeof prefix - 1;
    if (*p == '\0')
        return -1;
    int unit = 0;
    for (; *p != '\0'; p++) {
        if (*p < '0' || *p > '9' || unit >= BPF_MAXDEVICES)
            return -2;
        unit = unit * 10 + (*p - '0');
    }
    return unit < BPF_MAXDEVICES ? unit : -2;
}

// Drop every frame queued on the socket.
void flush_queue(bpf_device *d)
{
    unsigned char scrap[1];
    for (int i = 0; i < BPF_MAXFLUSH; i++)
        if (recv(d->fd.get(), scrap, sizeof scrap, MSG_DONTWAIT | MSG_TRUNC) < 0)
            break;
}

int set_interface(bpf_device *d, const struct ifreq *ifr)
{
    if (d->ifindex != 0) {
        errno = EINVAL;
        return -1;
    }
    char name[IFNAMSIZ + 1];
    std::memcpy(name, ifr->ifr_name, IFNAMSIZ);
    name[IFNAMSIZ] = '\0';
    unsigned int index = if_nametoindex(name);
    if (index == 0) {
        errno = ENXIO;
        return -1;
    }
    struct sockaddr_ll sll;
    std::memset(&sll, 0, sizeof sll);
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_ALL);
    sll.sll_ifindex = static_cast<int>(index);
    if (bind(d->fd.get(), reinterpret_cast<struct sockaddr *>(&sll), sizeof sll) < 0)
        return -1;
    socklen_t slen = sizeof sll;
    if (getsockname(d->fd.get(), reinterpret_cast<struct sockaddr *>(&sll), &slen) < 0)
        return -1;
    d->ifindex = static_cast<int>(index);
    d->hatype = sll.sll_hatype;
    if (sll.sll_halen == ETHER_ADDR_BYTES)
        std::memcpy(d->hwaddr, sll.sll_addr, ETHER_ADDR_BYTES);
    return 0;
}

unsigned int link_type(const bpf_device *d)
{
    switch (d->hatype) {
    case ARPHRD_ETHER:
        return DLT_EN10MB;
    case ARPHRD_LOOPBACK:
        return DLT_NULL;
    case ARPHRD_NONE:
        return DLT_RAW;
    default:
        return DLT_LINUX_HW + d->hatype;
    }
}

int set_filter(bpf_device *d, const struct bpf_program *prog)
{
    if (prog->bf_len == 0 || prog->bf_insns == nullptr) {
        if (setsockopt(d->fd.get(), SOL_SOCKET, SO_DETACH_FILTER, nullptr, 0) < 0 && errno != ENOENT)
            return -1;
        d->snaplen = 65535;
    } else {
        if (prog->bf_len > BPF_MAXINSNS) {
            errno = EINVAL;
            return -1;
        }
        struct sock_fprog fprog;
        fprog.len = static_cast<unsigned short>(prog->bf_len);
        fprog.filter = prog->bf_insns;
        if (setsockopt(d->fd.get(), SOL_SOCKET, SO_ATTACH_FILTER, &fprog, sizeof fprog) < 0)
            return -1;
        // The largest accept bounds every captured frame.
        size_t snap = 0;
        for (unsigned int i = 0; i < prog->bf_len; i++) {
            const bpf_insn &in = prog->bf_insns[i];
            if (BPF_CLASS(in.code) != BPF_RET)
                continue;
            size_t k = BPF_RVAL(in.code) == BPF_K ? in.k : 65535;
            if (k > snap)
                snap = k;
        }
        d->snaplen = snap == 0 ? 1 : (snap > 65535 ? 65535 : snap);
    }
    flush_queue(d);
    return 0;
}

int multicast(bpf_device *d, unsigned long request, const struct ifreq *ifr)
{
    if (d->ifindex == 0) {
        errno = EINVAL;
        return -1;
    }
    if (ifr->ifr_addr.sa_family != AF_UNSPEC) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    struct packet_mreq mr;
    std::memset(&mr, 0, sizeof mr);
    mr.mr_ifindex = d->ifindex;
    mr.mr_type = PACKET_MR_MULTICAST;
    mr.mr_alen = ETHER_ADDR_BYTES;
    std::memcpy(mr.mr_address, ifr->ifr_addr.sa_data, ETHER_ADDR_BYTES);
    int opt = request == SIOCADDMULTI ? PACKET_ADD_MEMBERSHIP : PACKET_DROP_MEMBERSHIP;
    return setsockopt(d->fd.get(), SOL_PACKET, opt, &mr, sizeof mr);
}

int promiscuous(bpf_device *d)
{
    if (d->ifindex == 0) {
        errno = EINVAL;
        return -1;
    }
    struct packet_mreq mr;
    std::memset(&mr, 0, sizeof mr);
    mr.mr_ifindex = d->ifindex;
    mr.mr_type = PACKET_MR_PROMISC;
    return setsockopt(d->fd.get(), SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mr, sizeof mr);
}

void read_controls(struct msghdr *mh, size_t caplen, struct bpf_hdr *hdr)
{
    bool stamped = false;
    hdr->bh_datalen = static_cast<uint32_t>(caplen);
    for (struct cmsghdr *c = CMSG_FIRSTHDR(mh); c != nullptr; c = CMSG_NXTHDR(mh, c)) {
        if (c->cmsg_level == SOL_PACKET && c->cmsg_type == PACKET_AUXDATA &&
            c->cmsg_len >= CMSG_LEN(sizeof(struct tpacket_auxdata))) {
            struct tpacket_auxdata aux;
            std::memcpy(&aux, CMSG_DATA(c), sizeof aux);
            hdr->bh_datalen = aux.tp_len;
        } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP &&
                   c->cmsg_len >= CMSG_LEN(sizeof(struct timeval))) {
            struct timeval tv;
            std::memcpy(&tv, CMSG_DATA(c), sizeof tv);
            hdr->bh_tstamp.tv_sec = static_cast<uint32_t>(tv.tv_sec);
            hdr->bh_tstamp.tv_usec = static_cast<uint32_t>(tv.tv_usec);
            stamped = true;
        }
    }
    if (!stamped) {
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        hdr->bh_tstamp.tv_sec = static_cast<uint32_t>(tv.tv_sec);
        hdr->bh_tstamp.tv_usec = static_cast<uint32_t>(tv.tv_usec);
    }
}

} // namespace

int bpf_open(const char *path, int flags)
{
    int unit = parse_unit(path);
    if (unit == -2) {
        errno = ENOENT;
        return -1;
    }
    if (unit == -1) {
        for (unit = 0; unit < BPF_MAXDEVICES && devices[unit] != nullptr; unit++)
            ;
        if (unit == BPF_MAXDEVICES) {
            errno = EBUSY;
            return -1;
        }
    } else if (devices[unit] != nullptr) {
        errno = EBUSY;
        return -1;
    }
    int type = SOCK_RAW;
    if (flags & O_NONBLOCK)
        type |= SOCK_NONBLOCK;
    if (flags & O_CLOEXEC)
        type |= SOCK_CLOEXEC;
    // Protocol 0: nothing is received until BIOCSETIF binds the socket.
    unique_fd fd(socket(AF_PACKET, type, 0));
    if (!fd)
        return -1;
    int on = 1;
    if (setsockopt(fd.get(), SOL_PACKET, PACKET_AUXDATA, &on, sizeof on) < 0 ||
        setsockopt(fd.get(), SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on) < 0)
        return -1;
    std::unique_ptr<bpf_device> d(new (std::nothrow) bpf_device);
    if (d == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    d->fd = std::move(fd);
    devices[unit] = std::move(d);
    return devices[unit]->fd.get();
}

int bpf_ioctl(int fd, unsigned long request, void *arg)
{
    bpf_device *d = find_device(fd);
    if (d == nullptr) {
        errno = EBADF;
        return -1;
    }
    bool needs_arg = request != BIOCPROMISC && request != BIOCFLUSH;
    if (needs_arg && arg == nullptr) {
        errno = EFAULT;
        return -1;
    }
    switch (request) {
    case BIOCGBLEN:
        *static_cast<unsigned int *>(arg) = d->buflen;
        return 0;
    case BIOCSBLEN: {
        if (d->ifindex != 0) {
            errno = EINVAL;
            return -1;
        }
        auto *len = static_cast<unsigned int *>(arg);
        if (*len < BPF_MINBUFSIZE)
            *len = BPF_MINBUFSIZE;
        if (*len > BPF_MAXBUFSIZE)
            *len = BPF_MAXBUFSIZE;
        d->buflen = *len;
        return 0;
    }
    case BIOCSETIF:
        return set_interface(d, static_cast<const struct ifreq *>(arg));
    case BIOCGDLT:
        if (d->ifindex == 0) {
            errno = EINVAL;
            return -1;
        }
        *static_cast<unsigned int *>(arg) = link_type(d);
        return 0;
    case BIOCIMMEDIATE:
        return 0;
    case BIOCPROMISC:
        return promiscuous(d);
    case BIOCSETF:
        return set_filter(d, static_cast<const struct bpf_program *>(arg));
    case BIOCFLUSH:
        flush_queue(d);
        return 0;
    case BIOCGSTATS: {
        struct tpacket_stats st;
        socklen_t len = sizeof st;
        auto *bs = static_cast<struct bpf_stat *>(arg);
        // The kernel's figures are reset by every query: keep the sum.
        if (getsockopt(d->fd.get(), SOL_PACKET, PACKET_STATISTICS, &st, &len) < 0)
            return -1;
        d->recv += st.tp_packets;
        d->drop += st.tp_drops;
        bs->bs_recv = d->recv;
        bs->bs_drop = d->drop;
        return 0;
    }
    case SIOCADDMULTI:
    case SIOCDELMULTI:
        return multicast(d, request, static_cast<const struct ifreq *>(arg));
    default:
        errno = EINVAL;
        return -1;
    }
}

ssize_t bpf_read(int fd, void *buf, size_t len)
{
    bpf_device *d = find_device(fd);
    if (d == nullptr) {
        errno = EBADF;
        return -1;
    }
    if (len != d->buflen || buf == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (d->ifindex == 0) {
        errno = ENXIO;
        return -1;
    }
    auto *base = static_cast<unsigned char *>(buf);
    // Each frame is received into a slot of the largest size the filter
    // lets through; the records are then packed down, each one starting
    // at the 4-byte boundary after the previous one.
    size_t slot = BPF_WORDALIGN(SIZEOF_BPF_HDR + d->snaplen);
    size_t nslots = len / slot;
    if (nslots == 0)
        nslots = 1;
    if (nslots > BPF_MAXBATCH)
        nslots = BPF_MAXBATCH;
    if (d->msgs.size() < nslots) {
        d->msgs.resize(nslots);
        d->iovs.resize(nslots);
        d->cmsgs.resize(nslots * BPF_CMSGSPACE);
    }
    for (size_t i = 0; i < nslots; i++) {
        size_t at = i * slot + SIZEOF_BPF_HDR;
        size_t room = len - at;
        d->iovs[i].iov_base = base + at;
        d->iovs[i].iov_len = room < d->snaplen ? room : d->snaplen;
        struct msghdr &mh = d->msgs[i].msg_hdr;
        std::memset(&mh, 0, sizeof mh);
        mh.msg_iov = &d->iovs[i];
        mh.msg_iovlen = 1;
        mh.msg_control = &d->cmsgs[i * BPF_CMSGSPACE];
        mh.msg_controllen = BPF_CMSGSPACE;
        d->msgs[i].msg_len = 0;
    }
    int n = recvmmsg(fd, d->msgs.data(), static_cast<unsigned int>(nslots), MSG_WAITFORONE, nullptr);
    if (n < 0)
        return -1;
    size_t out = 0;
    for (int i = 0; i < n; i++) {
        size_t caplen = d->msgs[i].msg_len;
        struct bpf_hdr hdr;
        std::memset(&hdr, 0, sizeof hdr);
        read_controls(&d->msgs[i].msg_hdr, caplen, &hdr);
        hdr.bh_caplen = static_cast<uint32_t>(caplen);
        hdr.bh_hdrlen = SIZEOF_BPF_HDR;
        if (i > 0)
            out = BPF_WORDALIGN(out);
        std::memmove(base + out + SIZEOF_BPF_HDR, base + i * slot + SIZEOF_BPF_HDR, caplen);
        std::memcpy(base + out, &hdr, SIZEOF_BPF_HDR);
        out += SIZEOF_BPF_HDR + caplen;
    }
    return static_cast<ssize_t>(out);
}

ssize_t bpf_write(int fd, const void *buf, size_t len)
{
    bpf_device *d = find_device(fd);
    if (d == nullptr) {
        errno = EBADF;
        return -1;
    }
    if (d->ifindex == 0) {
        errno = ENXIO;
        return -1;
    }
    if (buf == nullptr || len < 2 * ETHER_ADDR_BYTES) {
        errno = EINVAL;
        return -1;
    }
    // Destination as given, then the interface's own address as source.
    const auto *frame = static_cast<const unsigned char *>(buf);
    struct iovec iov[3];
    iov[0].iov_base = const_cast<unsigned char *>(frame);
    iov[0].iov_len = ETHER_ADDR_BYTES;
    iov[1].iov_base = d->hwaddr;
    iov[1].iov_len = ETHER_ADDR_BYTES;
    iov[2].iov_base = const_cast<unsigned char *>(frame + 2 * ETHER_ADDR_BYTES);
    iov[2].iov_len = len - 2 * ETHER_ADDR_BYTES;
    struct msghdr mh;
    std::memset(&mh, 0, sizeof mh);
    mh.msg_iov = iov;
    mh.msg_iovlen = 3;
    return sendmsg(fd, &mh, 0);
}

int bpf_close(int fd)
{
    for (auto &d : devices) {
        if (d != nullptr && d->fd.get() == fd) {
            // The device's close answers for the call, as close(2) does.
            int rc = close(d->fd.release());
            d.reset();
            return rc;
        }
    }
    errno = EBADF;
    return -1;
}
