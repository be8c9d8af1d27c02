// An RPC server transport over memory: one call's argument bytes go in,
// the encoded replies come out. Unit tests and fuzz targets run a daemon's
// dispatch routine through it exactly as the library would from a socket.
#pragma once

#include <cstdint>
#include <vector>

#include <rpc/rpc.h>

#include "rpc/common/xdr_proc.h"

struct memory_call {
    rpcprog_t program;
    rpcvers_t version;
    rpcproc_t procedure;
    enum_t cred_flavor = AUTH_UNIX;
    std::vector<uint8_t> body; // the encoded arguments
};

struct memory_reply {
    int replies = 0;            // replies the dispatch routine sent
    std::vector<uint8_t> bytes; // the last reply message, encoded
};

using rpc_dispatch_fn = void (*)(struct svc_req *, SVCXPRT *);

// Runs one call through dispatch, as a standalone daemon (it clears
// from_superserver), and returns what was sent back.
memory_reply memory_dispatch(rpc_dispatch_fn dispatch, const memory_call &call);

// The decoded header of a reply; for SUCCESS the results are decoded with
// xdr_results into results, for PROG_MISMATCH low and high are filled.
struct reply_header {
    enum reply_stat reply = MSG_DENIED;
    enum accept_stat accept = SYSTEM_ERR;
    rpcvers_t low = 0, high = 0;
};

bool memory_reply_decode(const memory_reply &r, reply_header *h, xdrproc_t xdr_results,
                         void *results);

// Encodes an argument structure into call bytes.
std::vector<uint8_t> memory_encode(xdrproc_t xdr_args, void *args);
