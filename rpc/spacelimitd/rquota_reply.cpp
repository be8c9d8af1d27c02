#include "rpc/spacelimitd/rquota_reply.h"

#include <bit>
#include <cstdint>

unsigned quota_scale_shift(uint64_t bhardlimit)
{
    unsigned n = static_cast<unsigned>(std::bit_width(bhardlimit >> 32));
    return n > max_scale_shift ? max_scale_shift : n;
}

namespace {

u_int scaled(uint64_t blocks, unsigned shift)
{
    uint64_t v = blocks >> shift;
    return v > UINT32_MAX ? UINT32_MAX : static_cast<u_int>(v);
}

} // namespace

void fill_rquota(const struct dqblk64 &q, time_t now, struct rquota *r)
{
    unsigned shift = quota_scale_shift(q.dqb_bhardlimit);
    r->rq_bsize = quota_block_size << shift;
    r->rq_active = TRUE;
    r->rq_bhardlimit = scaled(q.dqb_bhardlimit, shift);
    r->rq_bsoftlimit = scaled(q.dqb_bsoftlimit, shift);
    r->rq_curblocks = scaled(q.dqb_curblocks, shift);
    r->rq_fhardlimit = static_cast<u_int>(q.dqb_ihardlimit);
    r->rq_fsoftlimit = static_cast<u_int>(q.dqb_isoftlimit);
    r->rq_curfiles = static_cast<u_int>(q.dqb_curinodes);
    r->rq_btimeleft = static_cast<u_int>(q.dqb_btime - static_cast<int64_t>(now));
    r->rq_ftimeleft = static_cast<u_int>(q.dqb_itime - static_cast<int64_t>(now));
}
