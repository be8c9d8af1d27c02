// Opening of the trace file.  Its path is fixed and lies in a
// world-writable directory, where anyone may have put something first.
#pragma once

#include "platform/owners/owners.h"

namespace rmp {

// The trace file at path, emptied and ready for writing, or null (errno
// set).  A symbolic link is never followed and a FIFO never waited on; only
// a regular file of our own (the daemon runs as root) with no second name
// is used, and only after that check is it emptied.  A missing file is
// created with mode 0644.
file_owner OpenTraceFile(const char *path);

} // namespace rmp
