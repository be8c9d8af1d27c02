#include "rpc/loadinfod/host_stats.h"

#include <cstring>

uint32_t intr_without_clock(uint32_t v_intr, int hz, const struct timeval &now,
                            const struct timeval &boot)
{
    uint32_t seconds = static_cast<uint32_t>(now.tv_sec - boot.tv_sec);
    v_intr -= static_cast<uint32_t>(hz) * seconds;
    int32_t usec = static_cast<int32_t>(now.tv_usec - boot.tv_usec);
    int32_t part = static_cast<int32_t>(static_cast<int64_t>(hz) * usec / 1000000);
    v_intr -= static_cast<uint32_t>(part);
    return v_intr;
}

int avenrun_scaled(double load)
{
    return static_cast<int>(load * 256.0);
}

bool is_disk(const struct devstat &d)
{
    return (d.device_type & DEVSTAT_TYPE_MASK) == DEVSTAT_TYPE_DIRECT &&
           !(d.device_type & DEVSTAT_TYPE_PASS);
}

void fill_dk_xfer(const struct devstat *devs, int n, int dk_xfer[DK_NDRIVE])
{
    for (int i = 0; i < DK_NDRIVE; i++)
        dk_xfer[i] = 0;
    int slot = 0;
    for (int i = 0; i < n && slot < DK_NDRIVE; i++) {
        if (!is_disk(devs[i]))
            continue;
        uint64_t sum = 0;
        bool over = false;
        for (uint64_t ops : devs[i].operations) {
            if (ops > static_cast<uint64_t>(dk_xfer_limit) - sum)
                over = true;
            else
                sum += ops;
        }
        dk_xfer[slot++] = over ? static_cast<int>(dk_xfer_limit) : static_cast<int>(sum);
    }
}

bool have_disk(const struct devstat *devs, int n)
{
    for (int i = 0; i < n; i++)
        if (is_disk(devs[i]))
            return true;
    return false;
}

namespace {

int add_low32(int total, uint64_t counter)
{
    return static_cast<int>(static_cast<uint32_t>(total) + static_cast<uint32_t>(counter));
}

} // namespace

void add_interface(host_stats *s, const struct ifmibdata &ifd)
{
    s->if_ipackets = add_low32(s->if_ipackets, ifd.ifi_ipackets);
    s->if_ierrors = add_low32(s->if_ierrors, ifd.ifi_ierrors);
    s->if_opackets = add_low32(s->if_opackets, ifd.ifi_opackets);
    s->if_oerrors = add_low32(s->if_oerrors, ifd.ifi_oerrors);
    s->if_collisions = add_low32(s->if_collisions, ifd.ifi_collisions);
}

namespace {

// The fields every version carries, in the same order, up to the
// collisions.
template <typename Reply> void copy_common(const host_stats &s, Reply *v)
{
    memcpy(v->cp_time, s.cp_time, sizeof v->cp_time);
    memcpy(v->dk_xfer, s.dk_xfer, sizeof v->dk_xfer);
    v->v_pgpgin = s.v_pgpgin;
    v->v_pgpgout = s.v_pgpgout;
    v->v_pswpin = s.v_pswpin;
    v->v_pswpout = s.v_pswpout;
    v->v_intr = s.v_intr;
    v->if_ipackets = s.if_ipackets;
    v->if_ierrors = s.if_ierrors;
    v->if_oerrors = s.if_oerrors;
    v->if_collisions = s.if_collisions;
    v->if_opackets = s.if_opackets;
}

} // namespace

struct stats stats_version1(const host_stats &s)
{
    struct stats v;
    copy_common(s, &v);
    return v;
}

struct statsswtch stats_version2(const host_stats &s)
{
    struct statsswtch v;
    copy_common(s, &v);
    v.v_swtch = s.v_swtch;
    for (int i = 0; i < 3; i++)
        v.avenrun[i] = static_cast<u_int>(s.avenrun[i]);
    v.boottime = s.boottime;
    return v;
}
