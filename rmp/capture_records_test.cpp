#include "rmp/capture_records.h"

#include "platform/bpf/bpf_device.h"
#include "rmp/test_frames.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <syslog.h>

using namespace rmp;
using namespace rmp::testing;

namespace {

// A batch laid out as the device lays it out.
struct Batch {
    Bytes buf;
    void add(const Bytes &frame, uint32_t wirelen, uint32_t sec, uint16_t hdrlen = SIZEOF_BPF_HDR)
    {
        buf.resize(BPF_WORDALIGN(buf.size()), 0xEE);
        struct bpf_hdr h = {{sec, sec + 1}, static_cast<uint32_t>(frame.size()), wirelen, hdrlen};
        size_t at = buf.size();
        buf.resize(at + std::max<size_t>(hdrlen, SIZEOF_BPF_HDR) + frame.size(), 0xEE);
        std::memcpy(&buf[at], &h, SIZEOF_BPF_HDR);
        if (!frame.empty())
            std::memcpy(&buf[at + hdrlen], frame.data(), frame.size());
    }
};

std::vector<std::pair<size_t, time_t>> walk(const Bytes &buf)
{
    BpfBatch b;
    StartBatch(b, buf.data(), buf.size());
    RmpFrame rc;
    std::memset(rc.rmp, 0x55, sizeof rc.rmp);
    std::vector<std::pair<size_t, time_t>> out;
    while (NextRecord(b, &rc)) {
        out.emplace_back(rc.rmplen, rc.tstamp.tv_sec);
        EXPECT_EQ(rc.tstamp.tv_usec, rc.tstamp.tv_sec + 1);
        EXPECT_EQ(rc.rmp[OFF_SRC], 0x08);
        for (size_t i = rc.rmplen; i < RMP_MAX_PACKET; i++)
            if (rc.rmp[i] != 0)
                ADD_FAILURE() << "byte " << i << " past the frame is not zero";
    }
    return out;
}

} // namespace

TEST(RecordWalk, SkipsShortAndLargeFramesAndStopsAtTruncation)
{
    LogCapture::reset();
    Batch b;
    b.add(request(CLIENT_A, 2, 35), 35, 100);      // odd length: the next record is padded
    b.add(request(CLIENT_A, 2, 64), 1000, 101);    // cut short by the capture
    b.add(request(CLIENT_A, 2, 1515), 1515, 102);  // too large
    b.add(request(CLIENT_A, 2, 1514), 1514, 103);  // largest accepted
    b.add(request(CLIENT_A, 2, 60), 60, 104, 20);  // a longer header is stepped over
    size_t whole = b.buf.size();
    b.add(request(CLIENT_A, 2, 60), 60, 105);
    b.buf.resize(b.buf.size() - 1);                // last record cut off by the buffer end

    auto got = walk(b.buf);
    std::vector<std::pair<size_t, time_t>> expect = {{35, 100}, {1514, 103}, {60, 104}};
    EXPECT_EQ(got, expect);
    EXPECT_TRUE(LogCapture::logged("bpf: short packet dropped (64 of 1000 bytes)"));
    EXPECT_TRUE(LogCapture::logged("bpf: large packet dropped (1515 bytes)"));
    EXPECT_EQ(LogCapture::logs.size(), 2u);
    b.buf.resize(whole);
    EXPECT_EQ(walk(b.buf).size(), 3u);
    // A header claiming no length at all ends the walk instead of repeating.
    Batch zero;
    zero.add(request(CLIENT_A, 2, 40), 40, 106);
    zero.add({}, 1, 107, 0);
    zero.add(request(CLIENT_A, 2, 40), 40, 108);
    EXPECT_EQ(walk(zero.buf).size(), 1u);
    EXPECT_TRUE(walk(Bytes{}).empty());
    EXPECT_TRUE(walk(Bytes(SIZEOF_BPF_HDR - 1, 0)).empty());
    SetLogSink(nullptr);
}
