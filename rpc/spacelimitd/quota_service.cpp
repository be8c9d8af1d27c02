#include "rpc/spacelimitd/quota_service.h"

#include "rpc/common/rpc_dispatch.h"
#include "rpc/spacelimitd/rquota_reply.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/time.h>
#include <syslog.h>

quota_handles quota_files;

namespace
{

const rpc_version_entry versions[] = {
    {RQUOTAVERS, "unable to register (RQUOTAPROG, RQUOTAVERS, %s)"},
};

[[noreturn]] void out_of_memory()
{
    rpc_fatal("out of memory");
}

rpc_result getquota_call(void *args, struct svc_req *rq)
{
    static getquota_rslt result;
    const auto *a = static_cast<getquota_args *>(args);
    memset(&result, 0, sizeof result);
    result.status = Q_NOQUOTA;

    if (rq->rq_cred.oa_flavor != AUTH_UNIX) {
        result.status = Q_EPERM;
    } else if (a->gqa_pathp) {
        for (size_t i = 0; i < quota_files.count; i++) {
            if (quota_check_path(quota_files.files[i], a->gqa_pathp) != 1)
                continue;
            struct dqblk64 q;
            if (quota_read(quota_files.files[i], &q, a->gqa_uid) == 0) {
                struct timeval now;
                gettimeofday(&now, nullptr);
                fill_rquota(q, now.tv_sec, &result.getquota_rslt_u.gqr_rquota);
                result.status = Q_OK;
            }
            break;
        }
    }
    return {as_xdrproc(xdr_getquota_rslt), &result};
}

const rpc_procedure procedures[] = {
    {RQUOTAPROC_GETQUOTA, as_xdrproc(xdr_getquota_args), getquota_call, nullptr},
    {RQUOTAPROC_GETACTIVEQUOTA, as_xdrproc(xdr_getquota_args), getquota_call, nullptr},
};

} // namespace

const rpc_daemon spacelimitd_daemon = {
    .ident = "spacelimitd",
    .program = RQUOTAPROG,
    .versions = versions,
    .nversions = sizeof versions / sizeof versions[0],
    .lowest_version = RQUOTAVERS,
    .highest_version = RQUOTAVERS,
    .transport_failure = "couldn't create udp service.",
    .unregister_on_signal = true,
    .exit_after_request = true,
    .syslog_options = LOG_CONS | LOG_PID,
    .free_failure_on_stderr = false,
    .dispatch = spacelimitd_dispatch,
    .synopsis = "usage: spacelimitd\n",
    .option_lines = "",
};

void open_quota_files()
{
    fstab_rewind();
    quota_files.files = static_cast<struct quotafile **>(
        malloc(initial_quota_handles * sizeof(struct quotafile *)));
    if (!quota_files.files)
        out_of_memory();
    quota_files.room = initial_quota_handles;
    quota_files.count = 0;

    const fstab_entry *fs;
    while ((fs = fstab_next()) != nullptr) {
        if (strcmp(fs->fs_vfstype, "ufs") != 0)
            continue;
        if (quota_files.count == quota_files.room) {
            size_t room = quota_files.room * 2;
            auto *grown = static_cast<struct quotafile **>(
                realloc(quota_files.files, room * sizeof(struct quotafile *)));
            if (!grown)
                out_of_memory();
            quota_files.files = grown;
            quota_files.room = room;
        }
        struct quotafile *qf = quota_open(fs, QUOTA_USER, O_RDONLY);
        if (qf) {
            quota_files.files[quota_files.count++] = qf;
            continue;
        }
        if (errno == EOPNOTSUPP)
            continue;
        rpc_fatal("%s: %s", fs->fs_file, strerror(errno));
    }
    fstab_close();
}

void spacelimitd_dispatch(struct svc_req *rq, SVCXPRT *xprt)
{
    rpc_dispatch(spacelimitd_daemon, procedures, sizeof procedures / sizeof procedures[0], rq,
                 xprt);
}
