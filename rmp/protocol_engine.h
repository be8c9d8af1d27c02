// The RMP protocol engine: one received frame in, at most one reply out.
#pragma once

#include "rmp/boot_connections.h"

namespace rmp {

// Handle one received frame (rconn: the frame, its length and capture
// time), with the names offered to the client that sent it.
void HandleFrame(RmpEngine &eng, RmpFrame *rconn, FileList files);

// The parts of HandleFrame, for the dispatch and its tests.
void BootRequest(RmpEngine &eng, RmpFrame *rconn, FileList files);
void SendReadRepl(RmpEngine &eng, RmpFrame *rconn);
void BootDone(RmpEngine &eng, RmpFrame *rconn);

// Next session identifier: one more than the last, never 0.
uint16_t NextSession(RmpEngine &eng);

} // namespace rmp
