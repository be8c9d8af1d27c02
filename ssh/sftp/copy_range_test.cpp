#include "ssh/sftp/copy_range.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(CopyRange, LengthsBoundsOverlapsAndOffsetLimits)
{
    constexpr uint64_t max = (uint64_t)INT64_MAX;
    const struct {
        uint64_t size, read_off, len, write_off;
        bool same;
        int64_t want;
    } cases[] = {
        {100, 0, 0, 0, false, 100},       // 0: to the end of the source
        {100, 30, 0, 0, false, 70},
        {100, 100, 0, 0, false, 0},       // at the end: nothing to move
        {100, 150, 0, 0, false, 0},       // past the end
        {100, 0, 40, 0, false, 40},
        {100, 0, 500, 0, false, 100},     // never more than the source holds
        {100, 90, 1ULL << 62, 0, false, 10},
        {0, 0, 1ULL << 62, 0, false, 0},  // an empty (or endless, sizeless) source gives nothing
        {100, 0, 0, 100, true, 100},      // same file, end to end: no overlap
        {100, 0, 1ULL << 40, 100, true, 100},  // appending to the file it reads stops at its old end
        {100, 0, 0, 99, true, -1},        // one byte of overlap
        {100, 50, 10, 45, true, -1},      // the write range starts before the read range and runs into it
        {100, 50, 10, 60, true, 10},
        {100, 50, 10, 50, false, 10},     // other files never overlap
        {0, 0, 0, 0, true, 0},            // nothing to copy cannot overlap
        {max, max - 1, 1, 0, false, 1},
        {max, 0, 0, 1, false, -1},        // the write range leaves the file offsets
        {100, 0, 1, max, false, -1},
        {100, max + 1, 0, 0, false, -1},
        {100, 0, 10, max - 10, false, 10},
    };
    for (const auto &c : cases)
        EXPECT_EQ(copy_range_length(c.size, c.read_off, c.len, c.write_off, c.same), c.want)
            << c.size << " " << c.read_off << " " << c.len << " " << c.write_off << " " << c.same;
}

} // namespace
