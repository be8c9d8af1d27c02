// Any batch as read from the capture device through the record walk.
#include "rmp/capture_records.h"
#include "rmp/message_log.h"

#include <string>

using namespace rmp;

namespace {
void quiet(int, const std::string &) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SetLogSink(quiet);
    static RmpFrame rc;
    BpfBatch batch;
    StartBatch(batch, data, size);
    while (NextRecord(batch, &rc))
        if (rc.rmplen > RMP_MAX_PACKET)
            __builtin_trap();
    SetLogSink(nullptr);
    return 0;
}
