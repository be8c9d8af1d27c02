// Boot connections: one per client that was granted a boot, kept in a
// singly linked list, newest first.
#pragma once

#include "platform/owners/owners.h"
#include "rmp/frame_layout.h"

#include <cstdio>
#include <memory>
#include <string>

namespace rmp {

// A connection: its frame buffer first holds a copy of the client's
// request and is then rewritten into the reply, so it always holds the
// last frame sent to that client (tstamp: when it was sent).  A record owns
// its boot file and the rest of the list behind it.
struct RMPCONN : RmpFrame {
    unique_fd bootfd;             // open boot file, none when closed
    std::unique_ptr<RMPCONN> next;

    RMPCONN() = default;
    RMPCONN(const RMPCONN &) = delete;
    RMPCONN &operator=(const RMPCONN &) = delete;
    // Releases the records behind this one a record at a time, so that a
    // long list does not unwind recursively.
    ~RMPCONN()
    {
        while (next)
            next = std::move(next->next);
    }
};

struct RmpEngine;
// Writes a connection's frame; false on failure (the link has logged it).
using TransmitFn = bool (*)(RmpEngine &eng, const RMPCONN &conn);
using ClockFn = void (*)(struct timeval *now);

// Everything the protocol engine keeps between frames.
struct RmpEngine {
    std::unique_ptr<RMPCONN> RmpConns;   // open boot connections
    uint16_t SessionID = 0;       // last session identifier handed out
    std::string MyHost;           // host name, as gethostname gave it
    std::string IntfName;         // for traces
    FILE *DbgFp = nullptr;        // trace stream when tracing is on (not owned)
    TransmitFn Transmit = nullptr;
    ClockFn Clock = nullptr;      // gettimeofday when unset
    void *LinkCtx = nullptr;      // for the transmit function
};

constexpr time_t RMP_TIMEOUT = 600;   // seconds a connection may stay quiet

// Copy of a received frame as a new, unlinked connection (file closed);
// nullptr (logged) when out of memory.
std::unique_ptr<RMPCONN> NewConn(const RmpFrame *rconn);
// Connection of the client that sent the frame (its bytes 6-11), or nullptr.
RMPCONN *LookupConnection(RmpEngine &eng, const RmpFrame *rconn);
void InsertConnection(RmpEngine &eng, std::unique_ptr<RMPCONN> rconn);
// Unlink, close the file, release.
void DropConnection(RmpEngine &eng, RMPCONN *rconn);
void DropAllConnections(RmpEngine &eng);
// Drop (with a warning) every connection whose last frame was sent more
// than RMP_TIMEOUT seconds before now.
void ExpireConnections(RmpEngine &eng, const struct timeval &now);

} // namespace rmp
