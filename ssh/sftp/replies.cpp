#include "ssh/sftp/replies.h"

#include "ssh/common/log.h"
#include "ssh/common/sshbuf.h"
#include "ssh/sftp/session.h"
#include "ssh/sftp/status.h"

struct sshbuf *new_msg(const char *func)
{
    struct sshbuf *m = sshbuf_new();
    if (m == nullptr)
        fatal("%s: sshbuf_new failed", func);
    return m;
}

void send_msg(struct sshbuf *m)
{
    int r;
    if ((r = sshbuf_put_stringb(session.oqueue, m)) != 0)
        fatal_fr(r, "send_msg");
    sshbuf_free(m);
}

void send_status(uint32_t id, uint32_t status)
{
    int r;
    const char *text = status_to_message(status);

    debug3("request %u: sent status %u", id, status);
    if (session.log_level > SYSLOG_LEVEL_VERBOSE || (status != SSH_FX_OK && status != SSH_FX_EOF))
        logit("sent status %s", text);
    struct sshbuf *m = new_msg("send_status");
    if ((r = sshbuf_put_u8(m, SSH2_FXP_STATUS)) != 0 || (r = sshbuf_put_u32(m, id)) != 0 ||
        (r = sshbuf_put_u32(m, status)) != 0)
        fatal_fr(r, "send_status");
    if (session.client_version >= 3) {
        if ((r = sshbuf_put_cstring(m, text)) != 0 || (r = sshbuf_put_cstring(m, "")) != 0)
            fatal_fr(r, "send_status");
    }
    send_msg(m);
}

namespace {

void send_data_or_handle(uint8_t type, uint32_t id, const unsigned char *data, size_t len)
{
    int r;
    struct sshbuf *m = new_msg("send_data_or_handle");
    if ((r = sshbuf_put_u8(m, type)) != 0 || (r = sshbuf_put_u32(m, id)) != 0 ||
        (r = sshbuf_put_string(m, data, len)) != 0)
        fatal_fr(r, "send_data_or_handle");
    send_msg(m);
}

} // namespace

void send_handle(uint32_t id, int handle)
{
    unsigned char h[4];
    put_u32(h, (uint32_t)handle);
    debug("request %u: sent handle handle %d", id, handle);
    send_data_or_handle(SSH2_FXP_HANDLE, id, h, sizeof(h));
}

void send_names(uint32_t id, int count, const struct name_entry *stats)
{
    int r;
    struct sshbuf *m = new_msg("send_names");
    if ((r = sshbuf_put_u8(m, SSH2_FXP_NAME)) != 0 || (r = sshbuf_put_u32(m, id)) != 0 ||
        (r = sshbuf_put_u32(m, (uint32_t)count)) != 0)
        fatal_fr(r, "send_names");
    debug("request %u: sent names count %d", id, count);
    for (int i = 0; i < count; i++) {
        if ((r = sshbuf_put_cstring(m, stats[i].name)) != 0 || (r = sshbuf_put_cstring(m, stats[i].long_name)) != 0 ||
            (r = encode_attrib(m, &stats[i].attrs)) != 0)
            fatal_fr(r, "send_names");
    }
    send_msg(m);
}

void send_attrib(uint32_t id, const struct file_attrs *a)
{
    int r;
    debug("request %u: sent attrib have 0x%x", id, a->flags);
    struct sshbuf *m = new_msg("send_attrib");
    if ((r = sshbuf_put_u8(m, SSH2_FXP_ATTRS)) != 0 || (r = sshbuf_put_u32(m, id)) != 0 ||
        (r = encode_attrib(m, a)) != 0)
        fatal_fr(r, "send_attrib");
    send_msg(m);
}

void send_statvfs(uint32_t id, const struct statvfs *st)
{
    int r;
    uint64_t flag = 0;
    if (st->f_flag & ST_RDONLY)
        flag |= SSH2_FXE_STATVFS_ST_RDONLY;
    if (st->f_flag & ST_NOSUID)
        flag |= SSH2_FXE_STATVFS_ST_NOSUID;

    struct sshbuf *m = new_msg("send_statvfs");
    if ((r = sshbuf_put_u8(m, SSH2_FXP_EXTENDED_REPLY)) != 0 || (r = sshbuf_put_u32(m, id)) != 0 ||
        (r = sshbuf_put_u64(m, st->f_bsize)) != 0 || (r = sshbuf_put_u64(m, st->f_frsize)) != 0 ||
        (r = sshbuf_put_u64(m, st->f_blocks)) != 0 || (r = sshbuf_put_u64(m, st->f_bfree)) != 0 ||
        (r = sshbuf_put_u64(m, st->f_bavail)) != 0 || (r = sshbuf_put_u64(m, st->f_files)) != 0 ||
        (r = sshbuf_put_u64(m, st->f_ffree)) != 0 || (r = sshbuf_put_u64(m, st->f_favail)) != 0 ||
        (r = sshbuf_put_u64(m, st->f_fsid)) != 0 || (r = sshbuf_put_u64(m, flag)) != 0 ||
        (r = sshbuf_put_u64(m, st->f_namemax)) != 0)
        fatal_fr(r, "send_statvfs");
    send_msg(m);
}
