// What a server-side copy may move: a pure decision over the request's
// numbers and the source file's size.
#pragma once

#include <cstdint>

// The number of bytes to copy from read_off of a source file that holds
// source_size bytes now: len, or all it holds from read_off when len is 0,
// and never more than it holds now, so that neither a copy into the file it
// reads nor a source that grows meanwhile can make it run on. write_off is
// where the bytes land (the end of the file for an append handle). -1 when
// either range leaves the file offsets (above INT64_MAX) or, within one
// file, the two ranges overlap.
int64_t copy_range_length(uint64_t source_size, uint64_t read_off, uint64_t len, uint64_t write_off, bool same_file);
