// Test client of the quota service on the RPC library.
//
//   rpc_quota_client HOST PATH UID [--none] [--active]
//
// Prints "status N" and, for Q_OK, the fields of the record.
#include "rpc_proto/rquota.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <rpc/rpc.h>

#include "rpc/common/xdr_proc.h"

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: rpc_quota_client HOST PATH UID [--none] [--active]\n");
        return 2;
    }
    bool unix_cred = true;
    rpcproc_t proc = RQUOTAPROC_GETQUOTA;
    for (int i = 4; i < argc; i++) {
        if (strcmp(argv[i], "--none") == 0)
            unix_cred = false;
        else if (strcmp(argv[i], "--active") == 0)
            proc = RQUOTAPROC_GETACTIVEQUOTA;
    }
    CLIENT *c = clnt_create(argv[1], RQUOTAPROG, RQUOTAVERS, "udp");
    if (!c) {
        clnt_pcreateerror("rpc_quota_client");
        return 1;
    }
    if (unix_cred) {
        auth_destroy(c->cl_auth);
        c->cl_auth = authunix_create_default();
    }
    getquota_args args = {argv[2], atoi(argv[3])};
    getquota_rslt res = {};
    const struct timeval wait = {5, 0};
    if (clnt_call(c, proc, as_xdrproc(xdr_getquota_args), &args, as_xdrproc(xdr_getquota_rslt),
                  &res, wait) != RPC_SUCCESS) {
        clnt_perror(c, "getquota");
        return 1;
    }
    printf("status %d\n", res.status);
    if (res.status == Q_OK) {
        const rquota &q = res.getquota_rslt_u.gqr_rquota;
        printf("bsize %d active %d bhard %u bsoft %u curblocks %u fhard %u fsoft %u curfiles %u "
               "btimeleft %d ftimeleft %d\n",
               q.rq_bsize, q.rq_active, q.rq_bhardlimit, q.rq_bsoftlimit, q.rq_curblocks,
               q.rq_fhardlimit, q.rq_fsoftlimit, q.rq_curfiles, static_cast<int>(q.rq_btimeleft),
               static_cast<int>(q.rq_ftimeleft));
    }
    auth_destroy(c->cl_auth);
    clnt_destroy(c);
    return 0;
}
