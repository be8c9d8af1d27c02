#include "rpc/spacelimitd/quota_service.h"
#include "rpc/spacelimitd/rquota_reply.h"

#include "rpc/common/memory_transport.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

extern const char *quota_fixture_path;

namespace
{

dqblk64 record(uint64_t bhard, uint64_t bsoft = 0, uint64_t cur = 0)
{
    dqblk64 q = {};
    q.dqb_bhardlimit = bhard;
    q.dqb_bsoftlimit = bsoft;
    q.dqb_curblocks = cur;
    return q;
}

TEST(QuotaScale, UpperHalfDecidesTheBlockSize)
{
    const uint64_t two33 = 1ull << 33;
    struct {
        uint64_t bhard, bsoft, cur;
        int bsize;
        u_int hard, soft, used;
    } cases[] = {
        {1000, 800, 10, 512, 1000, 800, 10},
        {two33, two33 / 2, 7, 2048, 1u << 31, 1u << 30, 1}, // upper half 2: scale 4
        {0xffffffffull, 0, 0, 512, 0xffffffffu, 0, 0},      // still fits
        {1ull << 32, 3, 0, 1024, 1u << 31, 1, 0},           // upper half 1: scale 2
        // Upper halves whose scale would overflow the 32-bit block size
        // are capped at 2^21 and the values clamped to 2^32 - 1.
        {1ull << 53, 0, 0, 512 << 21, 0xffffffffu, 0, 0},
        {UINT64_MAX, UINT64_MAX, 1ull << 40, 512 << 21, 0xffffffffu, 0xffffffffu, 1u << 19},
    };
    for (const auto &c : cases) {
        rquota r = {};
        fill_rquota(record(c.bhard, c.bsoft, c.cur), 0, &r);
        EXPECT_EQ(r.rq_bsize, c.bsize) << c.bhard;
        EXPECT_EQ(r.rq_bhardlimit, c.hard) << c.bhard;
        EXPECT_EQ(r.rq_bsoftlimit, c.soft) << c.bhard;
        EXPECT_EQ(r.rq_curblocks, c.used) << c.bhard;
        EXPECT_TRUE(r.rq_active);
    }
    EXPECT_EQ(quota_scale_shift(UINT64_MAX), max_scale_shift);
}

TEST(QuotaReply, FilesAndTimesLeft)
{
    dqblk64 q = record(1000);
    q.dqb_ihardlimit = 0x100000064ull; // low 32 bits: 100
    q.dqb_isoftlimit = 80;
    q.dqb_curinodes = 5;
    q.dqb_btime = 0;          // no grace period running
    q.dqb_itime = 1000 + 600; // ten minutes left
    rquota r = {};
    fill_rquota(q, 1000, &r);
    EXPECT_EQ(r.rq_fhardlimit, 100u);
    EXPECT_EQ(r.rq_fsoftlimit, 80u);
    EXPECT_EQ(r.rq_curfiles, 5u);
    EXPECT_EQ(static_cast<int>(r.rq_btimeleft), -1000);
    EXPECT_EQ(r.rq_ftimeleft, 600u);
}

std::string temp_file(const char *text)
{
    char path[] = "/tmp/spacelimitd-test-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text, strlen(text)), static_cast<ssize_t>(strlen(text)));
    close(fd);
    return path;
}

class QuotaService : public ::testing::Test
{
  protected:
    std::string fstab, fixture;
    void SetUp() override
    {
        from_superserver = 0;
        fstab = temp_file("/dev/a /srv/a ext4 rw,usrquota 0 2\n"
                          "/dev/b /srv/b ext4 rw 0 2\n"
                          "/dev/c /srv/c nfs rw,usrquota 0 0\n"
                          "/dev/d /srv/d xfs uquota 0 2\n");
        fixture = temp_file("fs /srv/a on\nfs /srv/d off\nfs /srv/c on\n"
                            "user /srv/a 1001 1000 900 10 50 40 3 0 0\n"
                            "user /srv/c 1001 1 1 1 1 1 1 0 0\n");
        fstab_path = fstab.c_str();
        quota_fixture_path = fixture.c_str();
    }
    void TearDown() override
    {
        unlink(fstab.c_str());
        unlink(fixture.c_str());
    }
    getquota_rslt ask(const char *path, int uid, enum_t flavor = AUTH_UNIX,
                      rpcproc_t proc = RQUOTAPROC_GETQUOTA)
    {
        getquota_args a = {const_cast<char *>(path), uid};
        memory_reply r = memory_dispatch(spacelimitd_dispatch,
                                         {RQUOTAPROG, RQUOTAVERS, proc, flavor,
                                          memory_encode(as_xdrproc(xdr_getquota_args), &a)});
        getquota_rslt res = {};
        reply_header h;
        EXPECT_TRUE(memory_reply_decode(r, &h, as_xdrproc(xdr_getquota_rslt), &res));
        EXPECT_EQ(h.accept, SUCCESS);
        return res;
    }
};

TEST_F(QuotaService, AnswersFromTheUfsEntriesWithQuotas)
{
    EXPECT_EQ(ask("/srv/a/alice", 1001, AUTH_UNIX).status, Q_NOQUOTA); // nothing opened yet
    open_quota_files();
    ASSERT_EQ(quota_files.count, 1u); // /srv/c is not ufs, /srv/d has quotas off

    getquota_rslt ok = ask("/srv/a/alice", 1001);
    ASSERT_EQ(ok.status, Q_OK);
    EXPECT_EQ(ok.getquota_rslt_u.gqr_rquota.rq_bsize, 512);
    EXPECT_EQ(ok.getquota_rslt_u.gqr_rquota.rq_bhardlimit, 1000u);
    EXPECT_EQ(ok.getquota_rslt_u.gqr_rquota.rq_fsoftlimit, 40u);
    EXPECT_EQ(ask("/srv/a/alice", 1001, AUTH_UNIX, RQUOTAPROC_GETACTIVEQUOTA).status, Q_OK);

    struct {
        const char *path;
        int uid;
        enum_t flavor;
        gqr_status status;
    } cases[] = {
        {"/srv/a/alice", 1001, AUTH_NONE, Q_EPERM},
        {"/srv/a", 1002, AUTH_UNIX, Q_NOQUOTA},   // no record for the user
        {"/srv/b/x", 1001, AUTH_UNIX, Q_NOQUOTA}, // no quota option
        {"/srv/c/x", 1001, AUTH_UNIX, Q_NOQUOTA}, // not ufs
        {"/srv/d/x", 1001, AUTH_UNIX, Q_NOQUOTA}, // quotas off
        {"", 1001, AUTH_UNIX, Q_NOQUOTA},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ask(c.path, c.uid, c.flavor).status, c.status) << c.path;
}

TEST_F(QuotaService, MalformedArgumentsAreRefused)
{
    memory_reply r = memory_dispatch(spacelimitd_dispatch,
                                     {RQUOTAPROG, RQUOTAVERS, 1, AUTH_UNIX, {0, 0, 0, 2, 'a'}});
    reply_header h;
    ASSERT_TRUE(memory_reply_decode(r, &h, nullptr, nullptr));
    EXPECT_EQ(h.accept, GARBAGE_ARGS);
}

TEST_F(QuotaService, UnopenableQuotasStopTheDaemon)
{
    unlink(fixture.c_str());
    fixture = temp_file("fs /srv/a EACCES\n");
    quota_fixture_path = fixture.c_str();
    EXPECT_EXIT(open_quota_files(), ::testing::ExitedWithCode(1), "");
}

TEST_F(QuotaService, HandleArrayGrowsPastEight)
{
    std::string lines, fx;
    for (int i = 0; i < 20; i++) {
        lines += "/dev/q" + std::to_string(i) + " /q" + std::to_string(i) + " ext4 usrquota 0 2\n";
        fx += "fs /q" + std::to_string(i) + " on\n";
    }
    unlink(fstab.c_str());
    unlink(fixture.c_str());
    fstab = temp_file(lines.c_str());
    fixture = temp_file(fx.c_str());
    fstab_path = fstab.c_str();
    quota_fixture_path = fixture.c_str();
    open_quota_files();
    EXPECT_EQ(quota_files.count, 20u);
    EXPECT_GE(quota_files.room, 20u);
}

} // namespace
