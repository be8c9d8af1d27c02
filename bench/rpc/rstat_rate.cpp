// Calls per second of one rstat procedure, each waiting for its reply.
//
//   rpc_rstat_rate HOST COUNT PROC      PROC 0 (null) or 1 (statistics)
#include "rpc_proto/rstat.h"

#include <cstdio>
#include <cstdlib>
#include <rpc/rpc.h>

#include "rpc/common/xdr_proc.h"
#include <sys/time.h>

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: rpc_rstat_rate HOST COUNT PROC\n");
        return 2;
    }
    unsigned count = static_cast<unsigned>(strtoul(argv[2], nullptr, 10));
    int proc = atoi(argv[3]);
    CLIENT *c = clnt_create(argv[1], RSTATPROG, RSTATVERS_TIME, "udp");
    if (!c) {
        clnt_pcreateerror("rpc_rstat_rate");
        return 1;
    }
    const struct timeval wait = {5, 0};
    statstime s;
    struct timeval t0, t1;
    gettimeofday(&t0, nullptr);
    for (unsigned i = 0; i < count; i++) {
        enum clnt_stat st =
            proc == 0
                ? clnt_call(c, NULLPROC, as_xdrproc(xdr_void), nullptr, as_xdrproc(xdr_void),
                            nullptr, wait)
                : clnt_call(c, RSTATPROC_STATS, as_xdrproc(xdr_void), nullptr,
                            as_xdrproc(xdr_statstime), &s, wait);
        if (st != RPC_SUCCESS) {
            clnt_perror(c, "call");
            return 1;
        }
    }
    gettimeofday(&t1, nullptr);
    double elapsed = static_cast<double>(t1.tv_sec - t0.tv_sec) + (t1.tv_usec - t0.tv_usec) / 1e6;
    printf("calls %u elapsed %.6f rate %.0f\n", count, elapsed, count / elapsed);
    clnt_destroy(c);
    return 0;
}
