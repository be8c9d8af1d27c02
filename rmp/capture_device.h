// The capture device as the boot server uses it: open and set up on one
// interface with the RMP filter, batches read, frames written, closed when
// the link goes.
#pragma once

#include "rmp/capture_records.h"

#include <string>
#include <vector>

namespace rmp {

// The link owns its device.  The device is closed through the platform
// layer, which keeps a record for every open device, so no descriptor
// owner that calls close() will do.
struct BpfLink {
    int fd = -1;                  // the device, -1 until opened
    std::string intf;             // interface it is bound to
    std::vector<uint8_t> buf;     // read buffer, as long as the device's buffer
    BpfBatch batch;               // frames of the last read not yet handled

    BpfLink() = default;
    BpfLink(const BpfLink &) = delete;
    BpfLink &operator=(const BpfLink &) = delete;
    // Drops the RMP multicast address of the interface and closes the device.
    ~BpfLink();
};

// Open a free device and set it up on intf, with the filter that passes
// only RMP frames to the server (DSAP 0xF8, LLC control 0x0300, DXSAP
// 0x0608), at most 1514 bytes of each; false (logged) on any failure.
bool BpfOpen(BpfLink &link, const std::string &intf);
// One read of a whole buffer into the batch; an error is logged and leaves
// the batch empty.
void BpfRead(BpfLink &link);
// Write a frame; false (logged with its destination address) on failure.
bool BpfWrite(const BpfLink &link, const RmpFrame &frame);

} // namespace rmp
