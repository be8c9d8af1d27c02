#include "rpc/common/memory_transport.h"

#include "rpc/common/rpc_service.h"

#include <cstring>
#include <type_traits>

namespace {

// Largest reply the transport keeps, the UDP transport's own limit.
constexpr size_t reply_room = 65536;

struct memory_private {
    const memory_call *call;
    memory_reply *reply;
};

memory_private *priv(SVCXPRT *x)
{
    return static_cast<memory_private *>(x->xp_p1);
}

bool_t mem_recv(SVCXPRT *, struct rpc_msg *)
{
    return FALSE;
}

enum xprt_stat mem_stat(SVCXPRT *)
{
    return XPRT_IDLE;
}

bool_t mem_getargs(SVCXPRT *x, xdrproc_t xargs, void *args)
{
    const memory_call *c = priv(x)->call;
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char *>(const_cast<uint8_t *>(c->body.data())),
                  static_cast<u_int>(c->body.size()), XDR_DECODE);
    bool_t ok = xargs(&xdrs, args);
    xdr_destroy(&xdrs);
    return ok;
}

bool_t mem_reply(SVCXPRT *x, struct rpc_msg *msg)
{
    memory_reply *r = priv(x)->reply;
    std::vector<uint8_t> buf(reply_room);
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char *>(buf.data()), reply_room, XDR_ENCODE);
    bool_t ok = xdr_replymsg(&xdrs, msg);
    buf.resize(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    if (!ok)
        return FALSE;
    r->replies++;
    r->bytes = std::move(buf);
    return TRUE;
}

bool_t mem_freeargs(SVCXPRT *, xdrproc_t xargs, void *args)
{
    XDR xdrs;
    memset(&xdrs, 0, sizeof xdrs);
    xdrs.x_op = XDR_FREE;
    return xargs(&xdrs, args);
}

void mem_destroy(SVCXPRT *) {}

using transport_ops = std::remove_const_t<std::remove_pointer_t<decltype(SVCXPRT::xp_ops)>>;
const transport_ops memory_ops = {mem_recv, mem_stat, mem_getargs, mem_reply, mem_freeargs,
                                  mem_destroy};

} // namespace

memory_reply memory_dispatch(rpc_dispatch_fn dispatch, const memory_call &call)
{
    // Calls through memory are served as by a standalone daemon: a
    // super-server instance would leave the process after the request.
    from_superserver = 0;

    memory_reply reply;
    memory_private p{&call, &reply};

    SVCXPRT xprt;
    memset(&xprt, 0, sizeof xprt);
    xprt.xp_fd = -1;
    xprt.xp_ops = &memory_ops;
    xprt.xp_verf = _null_auth;
    xprt.xp_p1 = &p;

    static char machine[] = "localhost";
    struct authunix_parms unix_cred = {};
    unix_cred.aup_machname = machine;

    struct svc_req rq;
    memset(&rq, 0, sizeof rq);
    rq.rq_prog = call.program;
    rq.rq_vers = call.version;
    rq.rq_proc = call.procedure;
    rq.rq_cred.oa_flavor = call.cred_flavor;
    rq.rq_clntcred = call.cred_flavor == AUTH_UNIX ? &unix_cred : nullptr;
    rq.rq_xprt = &xprt;

    dispatch(&rq, &xprt);
    return reply;
}

bool memory_reply_decode(const memory_reply &r, reply_header *h, xdrproc_t xdr_results,
                         void *results)
{
    if (r.replies == 0)
        return false;
    struct rpc_msg msg;
    memset(&msg, 0, sizeof msg);
    msg.acpted_rply.ar_verf = _null_auth;
    msg.acpted_rply.ar_results.where = static_cast<caddr_t>(results);
    msg.acpted_rply.ar_results.proc = xdr_results ? xdr_results
                                                  : as_xdrproc(xdr_void);
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char *>(const_cast<uint8_t *>(r.bytes.data())),
                  static_cast<u_int>(r.bytes.size()), XDR_DECODE);
    bool ok = xdr_replymsg(&xdrs, &msg);
    xdr_destroy(&xdrs);
    if (!ok && !(msg.rm_reply.rp_stat == MSG_ACCEPTED && msg.acpted_rply.ar_stat != SUCCESS))
        return false;
    h->reply = msg.rm_reply.rp_stat;
    h->accept = msg.acpted_rply.ar_stat;
    if (h->accept == PROG_MISMATCH) {
        h->low = msg.acpted_rply.ar_vers.low;
        h->high = msg.acpted_rply.ar_vers.high;
    }
    return true;
}

std::vector<uint8_t> memory_encode(xdrproc_t xdr_args, void *args)
{
    std::vector<uint8_t> buf(reply_room);
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char *>(buf.data()), reply_room, XDR_ENCODE);
    if (!xdr_args(&xdrs, args))
        buf.clear();
    else
        buf.resize(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return buf;
}
