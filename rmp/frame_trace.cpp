#include "rmp/frame_trace.h"

#include <ctime>

namespace rmp {

void TraceFrame(FILE *fp, const char *intf, const RmpFrame *rconn, TraceDirection direction)
{
    if (fp == nullptr)
        return;
    const uint8_t *p = rconn->rmp;
    struct tm tm;
    time_t secs = rconn->tstamp.tv_sec;
    localtime_r(&secs, &tm);

    std::fputs(direction == DIR_SENT ? ">>> " : "<<< ", fp);
    std::fprintf(fp, "%02d:%02d:%02d.%06ld   ", tm.tm_hour, tm.tm_min, tm.tm_sec,
                 static_cast<long>(rconn->tstamp.tv_usec));
    std::fprintf(fp, "Addr: %s   Intf: %s\n", MacString(p + OFF_SRC), intf);
    std::fprintf(fp, "\t802.2 LLC: DSAP:%x SSAP:%x CTRL:%x\n", p[OFF_DSAP], p[OFF_SSAP], get16(p + OFF_CTRL));
    std::fprintf(fp, "\tHP Ext:    DXSAP:%x SXSAP:%x\n", get16(p + OFF_DXSAP), get16(p + OFF_SXSAP));

    switch (p[OFF_TYPE]) {
    case RMP_BOOT_REQ:
        std::fputs("\tBoot Request:", fp);
        if (get16(p + BRQ_SESSION) == RMP_PROBESID) {
            if (get32(p + BRQ_SEQNO) != 0)
                std::fprintf(fp, " (Send Filename #%u)", get32(p + BRQ_SEQNO));
            else
                std::fputs(" (Send Server ID)", fp);
        }
        std::fputc('\n', fp);
        std::fprintf(fp, "\t\tRetCode:%u SeqNo:%x SessID:%x Vers:%u", p[OFF_RETCODE], get32(p + BRQ_SEQNO),
                     get16(p + BRQ_SESSION), get16(p + BRQ_VERSION));
        std::fputs("\n\t\tMachine Type: ", fp);
        std::fwrite(p + BRQ_MACHTYPE, 1, BRQ_MACHLEN, fp);
        std::fprintf(fp, "\n\t\tFile Name (%u): <", p[BRQ_FLNMSIZE]);
        std::fwrite(p + BRQ_FLNM, 1, p[BRQ_FLNMSIZE], fp);
        std::fputs(">\n", fp);
        break;
    case RMP_BOOT_REPL:
        std::fputs("\tBoot Reply:\n", fp);
        std::fprintf(fp, "\t\tRetCode:%u SeqNo:%x SessID:%x Vers:%u", p[OFF_RETCODE], get32(p + BRP_SEQNO),
                     get16(p + BRP_SESSION), get16(p + BRP_VERSION));
        std::fprintf(fp, "\n\t\tFile Name (%u): <", p[BRP_FLNMSIZE]);
        std::fwrite(p + BRP_FLNM, 1, p[BRP_FLNMSIZE], fp);
        std::fputs(">\n", fp);
        break;
    case RMP_READ_REQ:
        std::fputs("\tRead Request:\n", fp);
        std::fprintf(fp, "\t\tRetCode:%u Offset:%x SessID:%x\n", p[OFF_RETCODE], get32(p + RRQ_OFFSET),
                     get16(p + RRQ_SESSION));
        std::fprintf(fp, "\t\tNoOfBytes: %u\n", get16(p + RRQ_SIZE));
        break;
    case RMP_READ_REPL:
        std::fputs("\tRead Reply:\n", fp);
        std::fprintf(fp, "\t\tRetCode:%u Offset:%x SessID:%x\n", p[OFF_RETCODE], get32(p + RRP_OFFSET),
                     get16(p + RRP_SESSION));
        // A stray short "reply" from a client has no data at all.
        std::fprintf(fp, "\t\tNoOfBytesSent: %zu\n", rconn->rmplen > RRP_DATA ? rconn->rmplen - RRP_DATA : 0);
        break;
    case RMP_BOOT_DONE:
        std::fputs("\tBoot Complete:\n", fp);
        std::fprintf(fp, "\t\tRetCode:%u SessID:%x\n", p[OFF_RETCODE], get16(p + BDN_SESSION));
        break;
    default:
        std::fprintf(fp, "\tUnknown Type:(%d)\n", p[OFF_TYPE]);
        break;
    }
    std::fputc('\n', fp);
    std::fflush(fp);
}

} // namespace rmp
