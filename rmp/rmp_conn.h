// Boot connections: one per client that was granted a boot, kept in a
// singly linked list, newest first.
#pragma once

#include "rmp/rmp_frame.h"

#include <cstdio>
#include <string>
#include <sys/time.h>

namespace rmp {

// A frame with its time, and for a connection the open boot file.  The
// buffer first holds a copy of the client's request and is then rewritten
// into the reply, so it always holds the last frame sent to that client.
// Bytes past rmplen are zero, as padding on the wire would be.
struct RMPCONN {
    uint8_t rmp[RMP_MAX_PACKET];
    size_t rmplen;
    struct timeval tstamp;        // capture time, or when the frame was last sent
    int bootfd;                   // open boot file, -1 when closed
    RMPCONN *next;
};

struct RmpEngine;
// Writes a connection's frame; false on failure (the link has logged it).
using TransmitFn = bool (*)(RmpEngine &eng, const RMPCONN &conn);
using ClockFn = void (*)(struct timeval *now);

// Everything the protocol engine keeps between frames.
struct RmpEngine {
    RMPCONN *RmpConns = nullptr;  // open boot connections
    uint16_t SessionID = 0;       // last session identifier handed out
    std::string MyHost;           // host name, as gethostname gave it
    std::string IntfName;         // for traces
    FILE *DbgFp = nullptr;        // trace stream when tracing is on
    TransmitFn Transmit = nullptr;
    ClockFn Clock = nullptr;      // gettimeofday when unset
    void *LinkCtx = nullptr;      // for the transmit function
};

constexpr time_t RMP_TIMEOUT = 600;   // seconds a connection may stay quiet

// Copy of a received frame as a new, unlinked connection (file closed);
// nullptr (logged) when out of memory.
RMPCONN *NewConn(const RMPCONN *rconn);
// Release a connection that is not linked, closing its file.
void FreeConn(RMPCONN *rconn);
// Connection of the client that sent the frame (its bytes 6-11), or nullptr.
RMPCONN *LookupConnection(RmpEngine &eng, const RMPCONN *rconn);
void InsertConnection(RmpEngine &eng, RMPCONN *rconn);
// Unlink, close the file, release.
void DropConnection(RmpEngine &eng, RMPCONN *rconn);
void DropAllConnections(RmpEngine &eng);
// Drop (with a warning) every connection whose last frame was sent more
// than RMP_TIMEOUT seconds before now.
void ExpireConnections(RmpEngine &eng, const struct timeval &now);

} // namespace rmp
