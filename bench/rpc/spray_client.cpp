// Spray client on the RPC library: clears the sink's counter, sends COUNT
// one-way spray calls and reads the count and elapsed time back. The spray
// call is encoded once by the library and then sent as it stands, since
// the library's call routine does not send at all with a zero wait.
//
//   rpc_spray HOST COUNT [LENGTH]          through the port mapper
//   rpc_spray --port PORT COUNT [LENGTH]   calls only, to 127.0.0.1:PORT
#include "rpc_proto/spray.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <rpc/rpc.h>

#include "rpc/common/xdr_proc.h"
#include <sys/time.h>
#include <vector>

namespace
{

// One spray call message: call header, no credentials, the data.
unsigned encode_spray(sprayarr *arr, char *buf, unsigned room)
{
    struct rpc_msg call = {};
    call.rm_xid = 1;
    call.rm_direction = CALL;
    call.rm_call.cb_rpcvers = RPC_MSG_VERSION;
    call.rm_call.cb_prog = SPRAYPROG;
    call.rm_call.cb_vers = SPRAYVERS;
    call.rm_call.cb_proc = SPRAYPROC_SPRAY;
    call.rm_call.cb_cred = _null_auth;
    call.rm_call.cb_verf = _null_auth;
    XDR x;
    xdrmem_create(&x, buf, room, XDR_ENCODE);
    unsigned size = 0;
    if (xdr_callmsg(&x, &call) && xdr_sprayarr(&x, arr))
        size = xdr_getpos(&x);
    xdr_destroy(&x);
    return size;
}
const struct timeval reply_wait = {5, 0};

CLIENT *direct_client(int port)
{
    static struct sockaddr_in sin;
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<uint16_t>(port));
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    struct netbuf addr = {sizeof sin, sizeof sin, &sin};
    struct netconfig *nc = getnetconfigent("udp");
    if (!nc)
        return nullptr;
    CLIENT *c = clnt_tli_create(RPC_ANYFD, nc, &addr, SPRAYPROG, SPRAYVERS, 0, 0);
    freenetconfigent(nc);
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    bool direct = argc >= 3 && strcmp(argv[1], "--port") == 0;
    int first = direct ? 2 : 1;
    if (argc < first + 2) {
        fprintf(stderr, "usage: rpc_spray HOST|--port PORT COUNT [LENGTH]\n");
        return 2;
    }
    unsigned count = static_cast<unsigned>(strtoul(argv[first + 1], nullptr, 10));
    unsigned length = argc > first + 2 ? static_cast<unsigned>(atoi(argv[first + 2])) : 86;
    if (length > SPRAYMAX)
        length = SPRAYMAX;

    CLIENT *c = direct ? direct_client(atoi(argv[first]))
                       : clnt_create(argv[first], SPRAYPROG, SPRAYVERS, "udp");
    if (!c) {
        clnt_pcreateerror("rpc_spray");
        return 1;
    }
    // A reply lost behind a burst of sprays is asked for again soon.
    struct timeval retry = {0, 200000};
    clnt_control(c, CLSET_RETRY_TIMEOUT, reinterpret_cast<char *>(&retry));
    if (!direct && clnt_call(c, SPRAYPROC_CLEAR, as_xdrproc(xdr_void), nullptr,
                             as_xdrproc(xdr_void), nullptr, reply_wait) != RPC_SUCCESS) {
        clnt_perror(c, "clear");
        return 1;
    }

    std::vector<char> data(length, 'x');
    sprayarr arr;
    arr.sprayarr_len = length;
    arr.sprayarr_val = data.data();
    std::vector<char> datagram(SPRAYMAX + 512);
    unsigned size = encode_spray(&arr, datagram.data(), static_cast<unsigned>(datagram.size()));
    int fd = -1;
    struct netbuf server = {};
    if (!size || !clnt_control(c, CLGET_FD, reinterpret_cast<char *>(&fd)) ||
        !clnt_control(c, CLGET_SVC_ADDR, reinterpret_cast<char *>(&server))) {
        fprintf(stderr, "rpc_spray: cannot prepare the spray call\n");
        return 1;
    }
    struct timeval t0, t1;
    gettimeofday(&t0, nullptr);
    for (unsigned i = 0; i < count; i++) {
        // No reply ever comes; a full socket buffer only slows us down.
        while (sendto(fd, datagram.data(), size, 0, static_cast<struct sockaddr *>(server.buf),
                      server.len) < 0) {
            if (errno != ENOBUFS && errno != EAGAIN && errno != EINTR) {
                perror("rpc_spray: sendto");
                return 1;
            }
        }
    }
    gettimeofday(&t1, nullptr);
    double send_s = static_cast<double>(t1.tv_sec - t0.tv_sec) + (t1.tv_usec - t0.tv_usec) / 1e6;

    if (direct) {
        printf("sent %u in %.6f s\n", count, send_s);
        return 0;
    }
    spraycumul cumul = {};
    if (clnt_call(c, SPRAYPROC_GET, as_xdrproc(xdr_void), nullptr, as_xdrproc(xdr_spraycumul),
                  &cumul, reply_wait) != RPC_SUCCESS) {
        clnt_perror(c, "get");
        return 1;
    }
    double elapsed = cumul.clock.sec + cumul.clock.usec / 1e6;
    printf("sent %u counted %u elapsed %u.%06u rate %.0f\n", count, cumul.counter, cumul.clock.sec,
           cumul.clock.usec, elapsed > 0 ? cumul.counter / elapsed : 0.0);
    clnt_destroy(c);
    return 0;
}
