// Walk of one batch read from the capture device: a run of records, each
// a bpf_hdr and the frame, the next starting at the 4-byte boundary after
// the current one's header and captured bytes.
#pragma once

#include "rmp/frame_layout.h"

#include <cstddef>
#include <cstdint>

namespace rmp {

struct BpfBatch {
    const uint8_t *bp = nullptr;   // next record
    const uint8_t *ep = nullptr;   // end of the batch
};

inline void StartBatch(BpfBatch &batch, const uint8_t *buf, size_t len)
{
    batch.bp = buf;
    batch.ep = buf + len;
}

// Copy the next whole frame of the batch and its time stamp into rconn.
// Records whose captured and wire lengths differ, or of 1515 bytes or more,
// are logged and skipped.  false at the end of the batch, or at a record
// whose header is shorter than a bpf_hdr or that does not fit in what is
// left of the batch.
bool NextRecord(BpfBatch &batch, RmpFrame *rconn);

} // namespace rmp
