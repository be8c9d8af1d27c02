// The RMP protocol engine: one received frame in, at most one reply out.
#pragma once

#include "rmp/rmp_conn.h"

namespace rmp {

// Names a client may boot: C_MAXFILE slots, unused ones nullptr.
using FileList = const char *const *;

// Handle one received frame (rconn: the frame, its length and capture
// time), with the names offered to the client that sent it.
void HandleFrame(RmpEngine &eng, RMPCONN *rconn, FileList files);

// The parts of HandleFrame, for the dispatch and its tests.
void BootRequest(RmpEngine &eng, RMPCONN *rconn, FileList files);
void SendReadRepl(RmpEngine &eng, RMPCONN *rconn);
void BootDone(RmpEngine &eng, RMPCONN *rconn);

// Next session identifier: one more than the last, never 0.
uint16_t NextSession(RmpEngine &eng);

} // namespace rmp
