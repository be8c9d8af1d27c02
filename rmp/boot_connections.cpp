#include "rmp/boot_connections.h"

#include "rmp/message_log.h"

#include <cstring>
#include <new>
#include <syslog.h>

namespace rmp {

std::unique_ptr<RMPCONN> NewConn(const RmpFrame *rconn)
{
    std::unique_ptr<RMPCONN> rc(new (std::nothrow) RMPCONN);
    if (rc == nullptr) {
        rmp_log(LOG_ERR, "NewConn: out of memory (%s)", MacString(rconn->rmp + OFF_SRC));
        return nullptr;
    }
    std::memcpy(rc->rmp, rconn->rmp, sizeof rc->rmp);
    rc->rmplen = rconn->rmplen;
    rc->tstamp = rconn->tstamp;
    return rc;
}

RMPCONN *LookupConnection(RmpEngine &eng, const RmpFrame *rconn)
{
    for (RMPCONN *rc = eng.RmpConns.get(); rc != nullptr; rc = rc->next.get())
        if (std::memcmp(rc->rmp + OFF_SRC, rconn->rmp + OFF_SRC, RMP_ADDRLEN) == 0)
            return rc;
    return nullptr;
}

void InsertConnection(RmpEngine &eng, std::unique_ptr<RMPCONN> rconn)
{
    rconn->next = std::move(eng.RmpConns);
    eng.RmpConns = std::move(rconn);
}

void DropConnection(RmpEngine &eng, RMPCONN *rconn)
{
    for (std::unique_ptr<RMPCONN> *link = &eng.RmpConns; *link != nullptr; link = &(*link)->next) {
        if (link->get() == rconn) {
            // The link takes over the rest of the list, then the record goes.
            *link = std::move(rconn->next);
            return;
        }
    }
}

void DropAllConnections(RmpEngine &eng) { eng.RmpConns.reset(); }

void ExpireConnections(RmpEngine &eng, const struct timeval &now)
{
    RMPCONN *next;
    for (RMPCONN *rc = eng.RmpConns.get(); rc != nullptr; rc = next) {
        next = rc->next.get();
        struct timeval deadline = rc->tstamp;
        deadline.tv_sec += RMP_TIMEOUT;
        if (timercmp(&deadline, &now, <)) {
            rmp_log(LOG_WARNING, "%s: connection timed out (%u)", MacString(rc->rmp + OFF_SRC),
                    rc->rmp[OFF_TYPE]);
            DropConnection(eng, rc);
        }
    }
}

} // namespace rmp
