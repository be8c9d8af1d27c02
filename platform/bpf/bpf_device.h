// BPF capture devices on Linux.
//
// A descriptor opened with bpf_open("/dev/bpf<n>") behaves as a BPF device:
// it is bound to one interface, takes a classic filter program, reads a batch
// of captured frames as a run of records (a bpf_hdr, the frame, padding to
// a 4-byte boundary) and writes whole link-layer frames.  Underneath it is an
// AF_PACKET socket: BIOCSETIF binds it, BIOCSETF installs the program with
// SO_ATTACH_FILTER, BIOCPROMISC takes promiscuous membership of the
// interface, SIOCADDMULTI/SIOCDELMULTI take or drop a multicast membership.
//
// Reads always behave as in immediate mode: a read returns as soon as one
// frame is there, together with every further frame already queued that
// fits in the buffer.  Writes fill in the interface's own source address,
// as a device without "header complete" does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <linux/filter.h>
#include <linux/sockios.h>
#include <sys/types.h>

// One filter instruction has the layout of the kernel's classic BPF.
using bpf_insn = struct sock_filter;

struct bpf_program {
    unsigned int bf_len;
    bpf_insn *bf_insns;
};

// Capture time of a record: seconds and microseconds.
struct bpf_timeval {
    uint32_t tv_sec;
    uint32_t tv_usec;
};

// Header in front of every frame of a read.  bh_hdrlen is the offset of
// the frame from the start of the header; bh_caplen the bytes of the frame
// present, bh_datalen its length on the wire.
struct bpf_hdr {
    struct bpf_timeval bh_tstamp;
    uint32_t bh_caplen;
    uint32_t bh_datalen;
    uint16_t bh_hdrlen;
};

// Bytes of a header as laid out in the buffer (without trailing padding).
constexpr size_t SIZEOF_BPF_HDR = 18;
constexpr size_t BPF_ALIGNMENT = 4;
constexpr size_t BPF_WORDALIGN(size_t x) { return (x + (BPF_ALIGNMENT - 1)) & ~(BPF_ALIGNMENT - 1); }

// Data-link types reported by BIOCGDLT.
constexpr unsigned int DLT_NULL = 0;     // loopback
constexpr unsigned int DLT_EN10MB = 1;   // Ethernet
constexpr unsigned int DLT_RAW = 12;     // raw IP, no link header
// Other Linux hardware types are reported as DLT_LINUX_HW + their ARPHRD_ number.
constexpr unsigned int DLT_LINUX_HW = 0x10000;

// Requests of bpf_ioctl.  The argument of each is named after it.
enum : unsigned long {
    BIOCGBLEN = 0x42500001,     // unsigned int *: buffer length, the size every read must ask for
    BIOCSBLEN,                  // unsigned int *: set it (before BIOCSETIF); the value taken is written back
    BIOCSETIF,                  // struct ifreq *: bind to ifr_name
    BIOCGDLT,                   // unsigned int *: data-link type of the bound interface
    BIOCIMMEDIATE,              // unsigned int *: accepted; reads are always immediate
    BIOCPROMISC,                // none: promiscuous mode on the bound interface while open
    BIOCSETF,                   // struct bpf_program *: install (bf_len 0: remove) the filter; flushes
    BIOCFLUSH,                  // none: drop what is queued
    BIOCGSTATS,                 // struct bpf_stat *: frames received and dropped
};
// SIOCADDMULTI / SIOCDELMULTI (struct ifreq *, ifr_addr holding the 6-byte
// link address, family AF_UNSPEC) come from <linux/sockios.h>.

struct bpf_stat {
    unsigned int bs_recv;
    unsigned int bs_drop;
};

// Number of devices /dev/bpf0 .. /dev/bpf<BPF_MAXDEVICES-1> of one process.
constexpr int BPF_MAXDEVICES = 16;
// Default and limits of the buffer length.
constexpr unsigned int BPF_DEFAULT_BUFSIZE = 32768;
constexpr unsigned int BPF_MINBUFSIZE = 64;
constexpr unsigned int BPF_MAXBUFSIZE = 1u << 20;

// Open "/dev/bpf<n>" (or "/dev/bpf" for any free unit).  flags: O_RDWR,
// O_RDONLY or O_WRONLY, with O_NONBLOCK and O_CLOEXEC honoured.  Fails with
// EBUSY if the unit is open already, ENOENT if there is no such unit, or the
// error of the socket (EPERM without the privilege for raw access).
int bpf_open(const char *path, int flags);
int bpf_ioctl(int fd, unsigned long request, void *arg);
// Read a batch; len must equal the buffer length (EINVAL otherwise).
ssize_t bpf_read(int fd, void *buf, size_t len);
ssize_t bpf_write(int fd, const void *buf, size_t len);
int bpf_close(int fd);
