#include "rmp/rmp_conn.h"

#include "rmp/rmp_log.h"

#include <cstring>
#include <new>
#include <syslog.h>
#include <unistd.h>

namespace rmp {

RMPCONN *NewConn(const RMPCONN *rconn)
{
    auto *rc = new (std::nothrow) RMPCONN;
    if (rc == nullptr) {
        rmp_log(LOG_ERR, "NewConn: out of memory (%s)", MacString(rconn->rmp + OFF_SRC));
        return nullptr;
    }
    std::memcpy(rc->rmp, rconn->rmp, sizeof rc->rmp);
    rc->rmplen = rconn->rmplen;
    rc->tstamp = rconn->tstamp;
    rc->bootfd = -1;
    rc->next = nullptr;
    return rc;
}

void FreeConn(RMPCONN *rconn)
{
    if (rconn == nullptr)
        return;
    if (rconn->bootfd >= 0)
        close(rconn->bootfd);
    delete rconn;
}

RMPCONN *LookupConnection(RmpEngine &eng, const RMPCONN *rconn)
{
    for (RMPCONN *rc = eng.RmpConns; rc != nullptr; rc = rc->next)
        if (std::memcmp(rc->rmp + OFF_SRC, rconn->rmp + OFF_SRC, RMP_ADDRLEN) == 0)
            return rc;
    return nullptr;
}

void InsertConnection(RmpEngine &eng, RMPCONN *rconn)
{
    rconn->next = eng.RmpConns;
    eng.RmpConns = rconn;
}

void DropConnection(RmpEngine &eng, RMPCONN *rconn)
{
    for (RMPCONN **link = &eng.RmpConns; *link != nullptr; link = &(*link)->next) {
        if (*link == rconn) {
            *link = rconn->next;
            break;
        }
    }
    FreeConn(rconn);
}

void DropAllConnections(RmpEngine &eng)
{
    while (eng.RmpConns != nullptr) {
        RMPCONN *rc = eng.RmpConns;
        eng.RmpConns = rc->next;
        FreeConn(rc);
    }
}

void ExpireConnections(RmpEngine &eng, const struct timeval &now)
{
    RMPCONN *next;
    for (RMPCONN *rc = eng.RmpConns; rc != nullptr; rc = next) {
        next = rc->next;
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
