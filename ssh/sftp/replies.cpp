#include "ssh/sftp/replies.h"

#include <utility>

#include "ssh/common/log.h"
#include "ssh/common/sshbuf.h"
#include "ssh/sftp/protocol_numbers.h"
#include "ssh/sftp/session.h"
#include "ssh/sftp/status.h"

sshbuf_owner new_msg(const char *func)
{
    sshbuf_owner m(sshbuf_new());
    if (m == nullptr)
        fatal("%s: sshbuf_new failed", func);
    return m;
}

void send_msg(sshbuf_owner m)
{
    int r;
    if ((r = sshbuf_put_stringb(session.oqueue, m.get())) != 0)
        fatal_fr(r, "send_msg");
}

void send_status(uint32_t id, uint32_t status)
{
    int r;
    const char *text = status_to_message(status);

    debug3("request %u: sent status %u", id, status);
    if (session.log_level > SYSLOG_LEVEL_VERBOSE || (status != SSH_FX_OK && status != SSH_FX_EOF))
        logit("sent status %s", text);
    sshbuf_owner m = new_msg("send_status");
    if ((r = sshbuf_put_u8(m.get(), SSH_FXP_STATUS)) != 0 || (r = sshbuf_put_u32(m.get(), id)) != 0 ||
        (r = sshbuf_put_u32(m.get(), status)) != 0)
        fatal_fr(r, "send_status");
    if (session.client_version >= 3) {
        if ((r = sshbuf_put_cstring(m.get(), text)) != 0 || (r = sshbuf_put_cstring(m.get(), "")) != 0)
            fatal_fr(r, "send_status");
    }
    send_msg(std::move(m));
}

namespace {

void send_data_or_handle(uint8_t type, uint32_t id, const unsigned char *data, size_t len)
{
    int r;
    sshbuf_owner m = new_msg("send_data_or_handle");
    if ((r = sshbuf_put_u8(m.get(), type)) != 0 || (r = sshbuf_put_u32(m.get(), id)) != 0 ||
        (r = sshbuf_put_string(m.get(), data, len)) != 0)
        fatal_fr(r, "send_data_or_handle");
    send_msg(std::move(m));
}

} // namespace

void send_handle(uint32_t id, int handle)
{
    unsigned char h[4];
    put_u32(h, (uint32_t)handle);
    debug("request %u: sent handle handle %d", id, handle);
    send_data_or_handle(SSH_FXP_HANDLE, id, h, sizeof(h));
}

void send_names(uint32_t id, int count, const struct name_entry *stats)
{
    int r;
    sshbuf_owner m = new_msg("send_names");
    if ((r = sshbuf_put_u8(m.get(), SSH_FXP_NAME)) != 0 || (r = sshbuf_put_u32(m.get(), id)) != 0 ||
        (r = sshbuf_put_u32(m.get(), (uint32_t)count)) != 0)
        fatal_fr(r, "send_names");
    debug("request %u: sent names count %d", id, count);
    for (int i = 0; i < count; i++) {
        if ((r = sshbuf_put_cstring(m.get(), stats[i].name)) != 0 || (r = sshbuf_put_cstring(m.get(), stats[i].long_name)) != 0 ||
            (r = encode_attrib(m.get(), &stats[i].attrs)) != 0)
            fatal_fr(r, "send_names");
    }
    send_msg(std::move(m));
}

void send_attrib(uint32_t id, const struct file_attrs *a)
{
    int r;
    debug("request %u: sent attrib have 0x%x", id, a->flags);
    sshbuf_owner m = new_msg("send_attrib");
    if ((r = sshbuf_put_u8(m.get(), SSH_FXP_ATTRS)) != 0 || (r = sshbuf_put_u32(m.get(), id)) != 0 ||
        (r = encode_attrib(m.get(), a)) != 0)
        fatal_fr(r, "send_attrib");
    send_msg(std::move(m));
}

namespace {

// EXTENDED_REPLY whose body is the given 64-bit values in order.
void send_extended_values(uint32_t id, const uint64_t *values, size_t count, const char *func)
{
    int r;
    sshbuf_owner m = new_msg(func);
    if ((r = sshbuf_put_u8(m.get(), SSH_FXP_EXTENDED_REPLY)) != 0 || (r = sshbuf_put_u32(m.get(), id)) != 0)
        fatal_fr(r, func);
    for (size_t i = 0; i < count; i++) {
        if ((r = sshbuf_put_u64(m.get(), values[i])) != 0)
            fatal_fr(r, func);
    }
    send_msg(std::move(m));
}

} // namespace

void send_statvfs(uint32_t id, const struct statvfs *st)
{
    uint64_t flag = 0;
    if (st->f_flag & ST_RDONLY)
        flag |= SSH_FXE_STATVFS_ST_RDONLY;
    if (st->f_flag & ST_NOSUID)
        flag |= SSH_FXE_STATVFS_ST_NOSUID;
    const uint64_t values[] = {st->f_bsize, st->f_frsize, st->f_blocks, st->f_bfree, st->f_bavail, st->f_files,
                               st->f_ffree, st->f_favail, st->f_fsid,   flag,        st->f_namemax};
    send_extended_values(id, values, sizeof(values) / sizeof(values[0]), "send_statvfs");
}

void send_limits(uint32_t id, uint64_t max_message, uint64_t max_read, uint64_t max_write, uint64_t max_handles)
{
    const uint64_t values[] = {max_message, max_read, max_write, max_handles};
    send_extended_values(id, values, sizeof(values) / sizeof(values[0]), "send_limits");
}
