#include "rmp/protocol_engine.h"

#include "rmp/frame_trace.h"
#include "rmp/message_log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

namespace rmp {

namespace {

void set_length(RMPCONN *rc, size_t len)
{
    rc->rmplen = len;
    if (len < RMP_MAX_PACKET)
        std::memset(rc->rmp + len, 0, RMP_MAX_PACKET - len);
}

// Finish a reply built in rc and send it to the client whose request it
// was built from.
bool SendPacket(RmpEngine &eng, RMPCONN *rc)
{
    uint8_t *p = rc->rmp;
    std::memcpy(p + OFF_DST, p + OFF_SRC, RMP_ADDRLEN);
    put16(p + OFF_LEN, static_cast<uint16_t>(rc->rmplen - RMP_HDRLEN));
    put16(p + OFF_DXSAP, HPEXT_SXSAP);
    put16(p + OFF_SXSAP, HPEXT_DXSAP);
    if (eng.Clock != nullptr)
        eng.Clock(&rc->tstamp);
    else
        gettimeofday(&rc->tstamp, nullptr);
    if (eng.DbgFp != nullptr)
        TraceFrame(eng.DbgFp, eng.IntfName.c_str(), rc, DIR_SENT);
    return eng.Transmit != nullptr && eng.Transmit(eng, *rc);
}

// Set a reply's name field (after its length byte at `at`).
void put_name(RMPCONN *rc, size_t at, const char *name, size_t len)
{
    rc->rmp[at] = static_cast<uint8_t>(len);
    std::memcpy(rc->rmp + at + 1, name, len);
    set_length(rc, at + 1 + len);
}

void SendServerID(RmpEngine &eng, RMPCONN *rc)
{
    uint8_t *p = rc->rmp;
    p[OFF_TYPE] = RMP_BOOT_REPL;
    p[OFF_RETCODE] = RMP_E_OKAY;
    put32(p + BRP_SEQNO, 0);
    put16(p + BRP_SESSION, 0);
    put16(p + BRP_VERSION, RMP_VERSION);
    const std::string &host = eng.MyHost;
    size_t len = host.find('.');
    if (len == std::string::npos)
        len = host.size();
    if (len > RMP_MACHINE_NAME)
        len = RMP_MACHINE_NAME;
    put_name(rc, BRP_FLNMSIZE, host.data(), len);
    SendPacket(eng, rc);
}

void SendFileNo(RmpEngine &eng, RMPCONN *rc, FileList files)
{
    uint8_t *p = rc->rmp;
    // The asked-for number, counted from 1; negative as a signed value
    // counts as out of range.
    int32_t k = static_cast<int32_t>(get32(p + BRQ_SEQNO));
    p[OFF_TYPE] = RMP_BOOT_REPL;
    put16(p + BRP_SESSION, 0);
    put16(p + BRP_VERSION, RMP_VERSION);
    const char *name = nullptr;
    if (k >= 1 && k <= C_MAXFILE && files != nullptr)
        name = files[k - 1];
    if (name != nullptr) {
        size_t len = std::strlen(name);
        if (len > RMP_FILE_NAME)
            len = RMP_FILE_NAME;
        p[OFF_RETCODE] = RMP_E_OKAY;
        put_name(rc, BRP_FLNMSIZE, name, len);
    } else {
        p[OFF_RETCODE] = RMP_E_NODFLT;
        put_name(rc, BRP_FLNMSIZE, "", 0);
    }
    SendPacket(eng, rc);
}

// Answer a real boot request; true if the boot was granted and the reply
// written, so that the connection is kept.
bool SendBootRepl(RmpEngine &eng, RMPCONN *rc, FileList files)
{
    uint8_t *p = rc->rmp;
    const char *client = MacString(p + OFF_SRC);

    if (RMPCONN *old = LookupConnection(eng, rc)) {
        rmp_log(LOG_WARNING, "%s: dropping existing connection", client);
        DropConnection(eng, old);
    }

    // The requested name, as sent; the file to open is its last component.
    size_t namelen = p[BRQ_FLNMSIZE];
    char name[RMP_FILE_NAME + 1];
    std::memcpy(name, p + BRQ_FLNM, namelen);
    name[namelen] = '\0';
    size_t part = namelen;
    while (part > 0 && name[part - 1] != '/')
        part--;
    const char *filepart = name + part;
    size_t partlen = namelen - part;

    p[OFF_TYPE] = RMP_BOOT_REPL;
    put16(p + BRP_SESSION, NextSession(eng));
    put16(p + BRP_VERSION, RMP_VERSION);
    put_name(rc, BRP_FLNMSIZE, name, namelen);

    bool offered = false;
    for (int i = 0; files != nullptr && i < C_MAXFILE && !offered; i++)
        offered = files[i] != nullptr && std::strlen(files[i]) == partlen &&
                  std::memcmp(files[i], filepart, partlen) == 0;

    bool granted = false;
    if (!offered) {
        p[OFF_RETCODE] = RMP_E_NOFILE;
    } else {
        rc->bootfd.reset(open(filepart, O_RDONLY | O_CLOEXEC));
        if (rc->bootfd) {
            p[OFF_RETCODE] = RMP_E_OKAY;
            granted = true;
        } else if (errno == ENOENT) {
            p[OFF_RETCODE] = RMP_E_NOFILE;
        } else if (errno == EMFILE || errno == ENFILE) {
            p[OFF_RETCODE] = RMP_E_BUSY;
        } else {
            p[OFF_RETCODE] = RMP_E_OPENFILE;
        }
    }
    rmp_log(LOG_INFO, "%s: request to boot %s (%s)", client, filepart, granted ? "granted" : "denied");
    return SendPacket(eng, rc) && granted;
}

} // namespace

uint16_t NextSession(RmpEngine &eng)
{
    if (++eng.SessionID == 0)
        eng.SessionID = 1;
    return eng.SessionID;
}

void BootRequest(RmpEngine &eng, RmpFrame *rconn, FileList files)
{
    // A connection that is not kept goes with rc.
    std::unique_ptr<RMPCONN> rc = NewConn(rconn);
    if (rc == nullptr)
        return;
    if (get16(rc->rmp + BRQ_SESSION) == RMP_PROBESID) {
        if (get32(rc->rmp + BRQ_SEQNO) == 0)
            SendServerID(eng, rc.get());
        else
            SendFileNo(eng, rc.get(), files);
    } else if (SendBootRepl(eng, rc.get(), files)) {
        InsertConnection(eng, std::move(rc));
    }
}

void SendReadRepl(RmpEngine &eng, RmpFrame *rconn)
{
    const uint8_t *req = rconn->rmp;
    RMPCONN *rc;
    std::unique_ptr<RMPCONN> temporary;   // discarded after sending
    size_t datalen = 0;
    uint8_t retcode;

    RMPCONN *oldconn = LookupConnection(eng, rconn);
    if (oldconn == nullptr || get16(req + RRQ_SESSION) != get16(oldconn->rmp + RRP_SESSION)) {
        // The answer is built apart from any connection: a frame with a
        // stale session must not replace the session of the live one.
        temporary = NewConn(rconn);
        if (temporary == nullptr)
            return;
        rc = temporary.get();
        if (oldconn == nullptr) {
            rmp_log(LOG_ERR, "SendReadRepl: no active connection (%s)", MacString(req + OFF_SRC));
            retcode = RMP_E_ABORT;
        } else {
            rmp_log(LOG_ERR, "SendReadRepl: bad session id (%s)", MacString(req + OFF_SRC));
            retcode = RMP_E_BADSID;
        }
    } else {
        rc = oldconn;
        uint16_t size = get16(req + RRQ_SIZE);
        if (size > RMP_READ_MAX) {
            size = RMP_READ_MAX;
            put16(rconn->rmp + RRQ_SIZE, size);
        }
        // The reply starts as the request's header, offset and session.
        std::memcpy(rc->rmp, req, RRP_DATA);
        // Position and read in one call; a failure to position (a negative
        // offset, a file that cannot seek) is reported as such.
        off_t offset = static_cast<int32_t>(get32(req + RRQ_OFFSET));
        ssize_t n = -1;
        if (offset < 0)
            errno = EINVAL;
        else
            n = pread(rc->bootfd.get(), rc->rmp + RRP_DATA, size, offset);
        if (n > 0) {
            retcode = RMP_E_OKAY;
            datalen = static_cast<size_t>(n);
        } else if (n == 0) {
            retcode = RMP_E_EOF;
        } else {
            int err = errno;
            const char *client = MacString(req + OFF_SRC);
            errno = err;
            if (offset < 0 || err == ESPIPE)
                rmp_log(LOG_ERR, "SendReadRepl: lseek: %m (%s)", client);
            else
                rmp_log(LOG_ERR, "SendReadRepl: read: %m (%s)", client);
            retcode = RMP_E_ABORT;
        }
    }

    rc->rmp[OFF_TYPE] = RMP_READ_REPL;
    rc->rmp[OFF_RETCODE] = retcode;
    set_length(rc, RRP_DATA + datalen);
    SendPacket(eng, rc);
}

void BootDone(RmpEngine &eng, RmpFrame *rconn)
{
    const char *client = MacString(rconn->rmp + OFF_SRC);
    RMPCONN *oldconn = LookupConnection(eng, rconn);
    if (oldconn == nullptr) {
        rmp_log(LOG_ERR, "BootDone: no existing connection (%s)", client);
    } else if (get16(rconn->rmp + BDN_SESSION) != get16(oldconn->rmp + RRP_SESSION)) {
        rmp_log(LOG_ERR, "BootDone: bad session id (%s)", client);
    } else {
        DropConnection(eng, oldconn);
        rmp_log(LOG_INFO, "%s: boot complete", client);
    }
}

void HandleFrame(RmpEngine &eng, RmpFrame *rconn, FileList files)
{
    switch (rconn->rmp[OFF_TYPE]) {
    case RMP_BOOT_REQ:
        BootRequest(eng, rconn, files);
        break;
    case RMP_READ_REQ:
        SendReadRepl(eng, rconn);
        break;
    case RMP_BOOT_DONE:
        BootDone(eng, rconn);
        break;
    case RMP_BOOT_REPL:
        rmp_log(LOG_WARNING, "%s: sent a boot reply", MacString(rconn->rmp + OFF_SRC));
        break;
    case RMP_READ_REPL:
        rmp_log(LOG_WARNING, "%s: sent a read reply", MacString(rconn->rmp + OFF_SRC));
        break;
    default:
        rmp_log(LOG_WARNING, "%s: unknown packet type (%u)", MacString(rconn->rmp + OFF_SRC),
                rconn->rmp[OFF_TYPE]);
        break;
    }
}

} // namespace rmp
