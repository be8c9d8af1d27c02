#include "rmp/capture_device.h"

#include "platform/bpf/bpf_device.h"
#include "rmp/message_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <new>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

namespace rmp {

namespace {

constexpr int BPF_DEVICE_TRIES = 1000;   // /dev/bpf0 ... tried at most

const bpf_insn rmp_filter[] = {
    BPF_STMT(BPF_LD | BPF_B | BPF_ABS, OFF_DSAP),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IEEE_DSAP_HP, 0, 5),
    BPF_STMT(BPF_LD | BPF_H | BPF_ABS, OFF_CTRL),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IEEE_CNTL_HP, 0, 3),
    BPF_STMT(BPF_LD | BPF_H | BPF_ABS, OFF_DXSAP),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, HPEXT_DXSAP, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, RMP_MAX_PACKET),
    BPF_STMT(BPF_RET | BPF_K, 0),
};

void set_name(struct ifreq &ifr, const std::string &intf)
{
    std::memset(&ifr, 0, sizeof ifr);
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", intf.c_str());
}

} // namespace

bool BpfOpen(BpfLink &link, const std::string &intf)
{
    link.intf = intf;
    char bpfdev[32];
    int n = 0;
    bool refused = false;   // a device was there but not for us: no privilege
    do {
        std::snprintf(bpfdev, sizeof bpfdev, "/dev/bpf%d", n++);
        link.fd = bpf_open(bpfdev, O_RDWR);
        refused |= link.fd < 0 && (errno == EPERM || errno == EACCES);
    } while (link.fd < 0 && (errno == EBUSY || errno == EPERM) && n < BPF_DEVICE_TRIES);
    if (link.fd < 0) {
        rmp_log(LOG_ERR, "bpf: no available devices: %m");
        if (refused)
            rmp_log(LOG_ERR, "bpf: capturing on %s needs root (or the CAP_NET_RAW capability)", intf.c_str());
        return false;
    }

    struct ifreq ifr;
    set_name(ifr, intf);
    if (bpf_ioctl(link.fd, BIOCSETIF, &ifr) < 0) {
        rmp_log(LOG_ERR, "bpf: ioctl(BIOCSETIF,%s): %m", intf.c_str());
        return false;
    }
    unsigned int dlt;
    if (bpf_ioctl(link.fd, BIOCGDLT, &dlt) < 0) {
        rmp_log(LOG_ERR, "bpf: ioctl(BIOCGDLT): %m");
        return false;
    }
    if (dlt != DLT_EN10MB) {
        rmp_log(LOG_ERR, "bpf: %s: data-link type %d unsupported", intf.c_str(), static_cast<int>(dlt));
        return false;
    }
    unsigned int on = 1;
    if (bpf_ioctl(link.fd, BIOCIMMEDIATE, &on) < 0) {
        rmp_log(LOG_ERR, "bpf: ioctl(BIOCIMMEDIATE): %m");
        return false;
    }
    if (bpf_ioctl(link.fd, BIOCPROMISC, nullptr) < 0) {
        rmp_log(LOG_ERR, "bpf: can't set promiscuous mode: %m");
        return false;
    }
    unsigned int blen;
    if (bpf_ioctl(link.fd, BIOCGBLEN, &blen) < 0) {
        rmp_log(LOG_ERR, "bpf: ioctl(BIOCGBLEN): %m");
        return false;
    }
    if (link.buf.empty()) {
        try {
            link.buf.resize(blen);
        } catch (const std::bad_alloc &) {
            rmp_log(LOG_ERR, "bpf: out of memory (%u bytes for bpfpkt)", blen);
            return false;
        }
    }
    struct bpf_program prog;
    prog.bf_len = sizeof rmp_filter / sizeof rmp_filter[0];
    prog.bf_insns = const_cast<bpf_insn *>(rmp_filter);
    if (bpf_ioctl(link.fd, BIOCSETF, &prog) < 0) {
        rmp_log(LOG_ERR, "bpf: ioctl(BIOCSETF): %m");
        return false;
    }
    return true;
}

void BpfRead(BpfLink &link)
{
    ssize_t n = bpf_read(link.fd, link.buf.data(), link.buf.size());
    if (n < 0) {
        rmp_log(LOG_ERR, "bpf: read: %m");
        n = 0;
    }
    StartBatch(link.batch, link.buf.data(), static_cast<size_t>(n));
}

bool BpfWrite(const BpfLink &link, const RmpFrame &frame)
{
    if (bpf_write(link.fd, frame.rmp, frame.rmplen) != static_cast<ssize_t>(frame.rmplen)) {
        rmp_log(LOG_ERR, "write: %s: %m", MacString(frame.rmp + OFF_DST));
        return false;
    }
    return true;
}

BpfLink::~BpfLink()
{
    if (fd < 0)
        return;
    struct ifreq ifr;
    set_name(ifr, intf);
    ifr.ifr_addr.sa_family = AF_UNSPEC;
    std::memcpy(ifr.ifr_addr.sa_data, RMP_MULTICAST, RMP_ADDRLEN);
    if (bpf_ioctl(fd, SIOCDELMULTI, &ifr) < 0)
        bpf_ioctl(fd, BIOCPROMISC, nullptr);
    bpf_close(fd);
}

} // namespace rmp
