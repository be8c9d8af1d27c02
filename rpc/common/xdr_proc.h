// XDR routines have many C signatures; the library takes them all as
// xdrproc_t. This makes that one conversion in one place.
#pragma once

#include <rpc/rpc.h>

template <typename Fn> inline xdrproc_t as_xdrproc(Fn *fn)
{
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(fn));
}
