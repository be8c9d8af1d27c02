// The capture device as the boot server uses it: open and set up on one
// interface with the RMP filter, batches read, frames written, closed at
// shutdown.
#pragma once

#include "rmp/rmp_conn.h"
#include "rmp/rmp_records.h"

#include <string>
#include <vector>

namespace rmp {

struct BpfLink {
    int fd = -1;
    std::vector<uint8_t> buf;     // read buffer, as long as the device's buffer
    BpfBatch batch;               // frames of the last read not yet handled
};

// Open a free device and set it up on intf, with the filter that passes
// only RMP frames to the server (DSAP 0xF8, LLC control 0x0300, DXSAP
// 0x0608), at most 1514 bytes of each; false (logged) on any failure.
bool BpfOpen(BpfLink &link, const std::string &intf);
// One read of a whole buffer into the batch; an error is logged and leaves
// the batch empty.
void BpfRead(BpfLink &link);
// Write a connection's frame; false (logged with the client address).
bool BpfWrite(BpfLink &link, const RMPCONN &conn);
// Drop the RMP multicast address of the interface and close the device.
void BpfClose(BpfLink &link, const std::string &intf);

} // namespace rmp
