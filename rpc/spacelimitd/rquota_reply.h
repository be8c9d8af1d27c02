// Shaping a 64-bit quota record into the rquota protocol's 32-bit reply.
#pragma once

#include "platform/quota/quota.h"
#include "rpc_proto/rquota.h"

#include <ctime>

// Bytes per block of the quota record.
constexpr int quota_block_size = 512;

// Largest power of two the reply's block size can be scaled by: 512 times
// it still fits the signed 32-bit rq_bsize.
constexpr unsigned max_scale_shift = 21;

// The scale exponent: the significant bits of the hard limit's upper 32
// bits, at most max_scale_shift.
unsigned quota_scale_shift(uint64_t bhardlimit);

// Fills the reply from a record at time now; block values that still do
// not fit 32 bits after scaling are clamped to the largest 32-bit value.
void fill_rquota(const struct dqblk64 &q, time_t now, struct rquota *r);
