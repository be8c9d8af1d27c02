// The device layer over the loopback interface of a network namespace of the
// test's own, so no frame leaves the process's sandbox.  Needs root.
#include "platform/bpf/bpf_device.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

bool private_loopback()
{
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0)
        return false;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strcpy(ifr.ifr_name, "lo");
    bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    close(s);
    return ok;
}

#define NEED_NAMESPACE()                                                       \
    if (!private_loopback())                                                   \
        GTEST_SKIP() << "needs root and network namespaces"

struct Opened {
    int fd;
    explicit Opened(const char *path) : fd(bpf_open(path, O_RDWR)) {}
    ~Opened() { if (fd >= 0) bpf_close(fd); }
};

void bind_lo(int fd)
{
    struct ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strcpy(ifr.ifr_name, "lo");
    ASSERT_EQ(bpf_ioctl(fd, BIOCSETIF, &ifr), 0) << std::strerror(errno);
}

// Accept frames whose byte 14 is 0xF8, at most `snap` bytes of them.
std::vector<bpf_insn> dsap_filter(unsigned snap)
{
    return {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 14),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xF8, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, snap),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
}

std::vector<unsigned char> frame(size_t len, unsigned char tag)
{
    std::vector<unsigned char> f(len, tag);
    std::memset(f.data(), 0xFF, 12);   // destination and a source to be replaced
    f[12] = 0;
    f[13] = static_cast<unsigned char>(len - 14);
    f[14] = 0xF8;
    return f;
}

} // namespace

TEST(BpfDevice, UnitsAreExclusiveAndBounded)
{
    NEED_NAMESPACE();
    Opened a("/dev/bpf0");
    ASSERT_GE(a.fd, 0) << std::strerror(errno);
    EXPECT_EQ(bpf_open("/dev/bpf0", O_RDWR), -1);
    EXPECT_EQ(errno, EBUSY);
    Opened b("/dev/bpf1");
    EXPECT_GE(b.fd, 0);
    for (const char *bad : {"/dev/bpf16", "/dev/bpfx", "/dev/null", "/dev/bpf-1"}) {
        EXPECT_EQ(bpf_open(bad, O_RDWR), -1) << bad;
        EXPECT_EQ(errno, ENOENT) << bad;
    }
}

TEST(BpfDevice, IoctlsBeforeAndAfterBinding)
{
    NEED_NAMESPACE();
    Opened dev("/dev/bpf0");
    ASSERT_GE(dev.fd, 0);
    unsigned int dlt = 99, blen = 0;
    EXPECT_EQ(bpf_ioctl(dev.fd, BIOCGDLT, &dlt), -1);
    EXPECT_EQ(bpf_ioctl(dev.fd, BIOCPROMISC, nullptr), -1);
    struct ifreq none;
    std::memset(&none, 0, sizeof none);
    std::strcpy(none.ifr_name, "nosuch0");
    EXPECT_EQ(bpf_ioctl(dev.fd, BIOCSETIF, &none), -1);
    EXPECT_EQ(errno, ENXIO);
    bind_lo(dev.fd);
    EXPECT_EQ(bpf_ioctl(dev.fd, BIOCGDLT, &dlt), 0);
    EXPECT_EQ(dlt, DLT_NULL);
    EXPECT_EQ(bpf_ioctl(dev.fd, BIOCGBLEN, &blen), 0);
    EXPECT_EQ(blen, BPF_DEFAULT_BUFSIZE);
    unsigned int one = 1;
    EXPECT_EQ(bpf_ioctl(dev.fd, BIOCIMMEDIATE, &one), 0);
    EXPECT_EQ(bpf_ioctl(dev.fd, BIOCPROMISC, nullptr), 0);
    EXPECT_EQ(bpf_ioctl(dev.fd, BIOCSBLEN, &blen), -1) << "buffer length is fixed once bound";
    struct ifreq mc;
    std::memset(&mc, 0, sizeof mc);
    mc.ifr_addr.sa_family = AF_UNSPEC;
    std::memcpy(mc.ifr_addr.sa_data, "\x09\x00\x09\x00\x00\x04", 6);
    EXPECT_EQ(bpf_ioctl(dev.fd, SIOCADDMULTI, &mc), 0);
    EXPECT_EQ(bpf_ioctl(dev.fd, SIOCDELMULTI, &mc), 0);
    mc.ifr_addr.sa_family = AF_INET;
    EXPECT_EQ(bpf_ioctl(dev.fd, SIOCDELMULTI, &mc), -1);
    EXPECT_EQ(bpf_ioctl(dev.fd + 100, BIOCGBLEN, &blen), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(BpfDevice, ReadsFilteredFramesAsAlignedRecords)
{
    NEED_NAMESPACE();
    Opened dev("/dev/bpf0");
    ASSERT_GE(dev.fd, 0);
    bind_lo(dev.fd);
    auto insns = dsap_filter(40);
    struct bpf_program prog = {static_cast<unsigned>(insns.size()), insns.data()};
    ASSERT_EQ(bpf_ioctl(dev.fd, BIOCSETF, &prog), 0) << std::strerror(errno);

    // 61 bytes (cut to 40 by the filter), a frame the filter rejects, then 33 bytes.
    auto first = frame(61, 0xA1), rejected = frame(50, 0xB2), last = frame(33, 0xC3);
    rejected[14] = 0x42;
    for (auto *f : {&first, &rejected, &last})
        ASSERT_EQ(bpf_write(dev.fd, f->data(), f->size()), static_cast<ssize_t>(f->size()));

    std::vector<unsigned char> buf(BPF_DEFAULT_BUFSIZE);
    EXPECT_EQ(bpf_read(dev.fd, buf.data(), buf.size() - 1), -1) << "reads must ask for the buffer length";
    std::vector<std::pair<uint32_t, uint32_t>> seen;   // caplen, datalen
    size_t at = 0;
    ssize_t n = 0;
    for (int reads = 0; seen.size() < 2 && reads < 2; reads++) {
        n = bpf_read(dev.fd, buf.data(), buf.size());
        ASSERT_GT(n, 0) << std::strerror(errno);
        for (at = 0; at < static_cast<size_t>(n);) {
            struct bpf_hdr h;
            std::memcpy(&h, buf.data() + at, SIZEOF_BPF_HDR);
            EXPECT_EQ(at % BPF_ALIGNMENT, 0u);
            EXPECT_EQ(h.bh_hdrlen, SIZEOF_BPF_HDR);
            EXPECT_NE(h.bh_tstamp.tv_sec, 0u);
            const unsigned char *f = buf.data() + at + h.bh_hdrlen;
            // The layer wrote the interface's own (all-zero) address as source.
            EXPECT_EQ(std::memcmp(f + 6, "\0\0\0\0\0\0", 6), 0);
            EXPECT_EQ(f[15], seen.empty() ? 0xA1 : 0xC3);
            seen.emplace_back(h.bh_caplen, h.bh_datalen);
            at += BPF_WORDALIGN(h.bh_hdrlen + h.bh_caplen);
        }
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(40u, 61u));
    EXPECT_EQ(seen[1], std::make_pair(33u, 33u));
}
