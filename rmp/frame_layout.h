// RMP frames: IEEE 802.3 with an 802.2 LLC header and the HP extension.
// Every multi-byte field is big-endian; offsets count from the start of the
// Ethernet header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/time.h>

namespace rmp {

constexpr size_t RMP_MAX_PACKET = 1514;      // largest frame handled, bytes
constexpr size_t RMP_ADDRLEN = 6;            // Ethernet address, bytes
constexpr size_t RMP_READ_MAX = 1482;        // data bytes of one read reply
constexpr int C_MAXFILE = 10;                // names offered to one client

// Names a client may boot: C_MAXFILE slots, unused ones nullptr.
using FileList = const char *const *;

// Common header.
constexpr size_t OFF_DST = 0;
constexpr size_t OFF_SRC = 6;
constexpr size_t OFF_LEN = 12;               // 802.3 length: frame length - 14
constexpr size_t OFF_DSAP = 14;
constexpr size_t OFF_SSAP = 15;
constexpr size_t OFF_CTRL = 16;
constexpr size_t OFF_FILLER = 18;
constexpr size_t OFF_DXSAP = 20;
constexpr size_t OFF_SXSAP = 22;
constexpr size_t OFF_TYPE = 24;
constexpr size_t OFF_RETCODE = 25;
constexpr size_t RMP_HDRLEN = 14;            // Ethernet header, not counted in the 802.3 length

// Boot request (type 1).
constexpr size_t BRQ_SEQNO = 26;
constexpr size_t BRQ_SESSION = 30;
constexpr size_t BRQ_VERSION = 32;
constexpr size_t BRQ_MACHTYPE = 34;
constexpr size_t BRQ_MACHLEN = 20;
constexpr size_t BRQ_FLNMSIZE = 54;
constexpr size_t BRQ_FLNM = 55;

// Boot reply (type 0x81).
constexpr size_t BRP_SEQNO = 26;
constexpr size_t BRP_SESSION = 30;
constexpr size_t BRP_VERSION = 32;
constexpr size_t BRP_FLNMSIZE = 34;
constexpr size_t BRP_FLNM = 35;

// Read request (type 2) and read reply (type 0x82).
constexpr size_t RRQ_OFFSET = 26;
constexpr size_t RRQ_SESSION = 30;
constexpr size_t RRQ_SIZE = 32;
constexpr size_t RRP_OFFSET = 26;
constexpr size_t RRP_SESSION = 30;
constexpr size_t RRP_DATA = 32;

// Boot complete (type 3).
constexpr size_t BDN_SESSION = 30;

// Types.
constexpr uint8_t RMP_BOOT_REQ = 1;
constexpr uint8_t RMP_READ_REQ = 2;
constexpr uint8_t RMP_BOOT_DONE = 3;
constexpr uint8_t RMP_BOOT_REPL = 0x81;
constexpr uint8_t RMP_READ_REPL = 0x82;

// Return codes.
constexpr uint8_t RMP_E_OKAY = 0;
constexpr uint8_t RMP_E_EOF = 2;             // offset at or past the end of the file
constexpr uint8_t RMP_E_ABORT = 3;           // no connection, or the file cannot be read
constexpr uint8_t RMP_E_BUSY = 4;            // out of file descriptors
constexpr uint8_t RMP_E_NOFILE = 16;         // name not offered, or no such file
constexpr uint8_t RMP_E_OPENFILE = 17;       // cannot open the file otherwise
constexpr uint8_t RMP_E_NODFLT = 18;         // no file with the asked-for number
constexpr uint8_t RMP_E_BADSID = 25;         // bad session identifier

constexpr uint16_t RMP_VERSION = 2;
constexpr uint16_t RMP_PROBESID = 0xFFFF;    // session of a probe
constexpr uint8_t IEEE_DSAP_HP = 0xF8;
constexpr uint16_t IEEE_CNTL_HP = 0x0300;
constexpr uint16_t HPEXT_DXSAP = 0x0608;     // server's extended SAP, in requests
constexpr uint16_t HPEXT_SXSAP = 0x0609;     // client's extended SAP, destination of replies
constexpr size_t RMP_MACHINE_NAME = 13;      // host name characters in a server-name reply
constexpr size_t RMP_FILE_NAME = 255;        // file name characters in a reply
constexpr uint8_t RMP_MULTICAST[RMP_ADDRLEN] = {0x09, 0x00, 0x09, 0x00, 0x00, 0x04};

// One frame with its time: as received (the capture time), or as last sent
// to a client.  Bytes past rmplen are zero, as padding on the wire would be.
struct RmpFrame {
    uint8_t rmp[RMP_MAX_PACKET] = {};
    size_t rmplen = 0;
    struct timeval tstamp = {};
};

inline uint16_t get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t get32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline void put16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void put32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Text of an Ethernet address: "08:00:09:0a:0b:0c".  The result lives in
// one of a few static buffers, so two may appear in one message.
const char *MacString(const uint8_t *addr);

} // namespace rmp
