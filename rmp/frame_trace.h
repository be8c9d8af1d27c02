// Text trace of frames, one block per frame.
#pragma once

#include "rmp/frame_layout.h"

#include <cstdio>

namespace rmp {

enum TraceDirection { DIR_RCVD, DIR_SENT };

// Write the trace of one frame (its time is rconn->tstamp, local time) to
// fp and flush it.
void TraceFrame(FILE *fp, const char *intf, const RmpFrame *rconn, TraceDirection direction);

} // namespace rmp
