#include "rmp/capture_records.h"

#include "platform/bpf/bpf_device.h"
#include "rmp/message_log.h"

#include <cstring>
#include <syslog.h>

namespace rmp {

bool NextRecord(BpfBatch &batch, RmpFrame *rconn)
{
    while (batch.bp != nullptr && batch.bp < batch.ep) {
        size_t left = static_cast<size_t>(batch.ep - batch.bp);
        struct bpf_hdr bh;
        if (left < SIZEOF_BPF_HDR)
            break;
        std::memcpy(&bh, batch.bp, SIZEOF_BPF_HDR);
        // A header shorter than its own fields, or a record running past
        // the end, means the rest of the batch cannot be walked.
        if (bh.bh_hdrlen < SIZEOF_BPF_HDR || bh.bh_hdrlen > left || bh.bh_caplen > left - bh.bh_hdrlen)
            break;
        const uint8_t *frame = batch.bp + bh.bh_hdrlen;
        size_t step = BPF_WORDALIGN(static_cast<size_t>(bh.bh_hdrlen) + bh.bh_caplen);
        batch.bp = step < left ? batch.bp + step : batch.ep;
        if (bh.bh_caplen != bh.bh_datalen) {
            rmp_log(LOG_ERR, "bpf: short packet dropped (%d of %d bytes)", static_cast<int>(bh.bh_caplen),
                    static_cast<int>(bh.bh_datalen));
            continue;
        }
        if (bh.bh_caplen > RMP_MAX_PACKET) {
            rmp_log(LOG_ERR, "bpf: large packet dropped (%d bytes)", static_cast<int>(bh.bh_caplen));
            continue;
        }
        std::memcpy(rconn->rmp, frame, bh.bh_caplen);
        std::memset(rconn->rmp + bh.bh_caplen, 0, RMP_MAX_PACKET - bh.bh_caplen);
        rconn->rmplen = bh.bh_caplen;
        rconn->tstamp.tv_sec = bh.bh_tstamp.tv_sec;
        rconn->tstamp.tv_usec = bh.bh_tstamp.tv_usec;
        return true;
    }
    batch.bp = batch.ep;
    return false;
}

} // namespace rmp
