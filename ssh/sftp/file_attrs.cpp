#include "ssh/sftp/file_attrs.h"

#include <cstdlib>
#include <cstring>

#include "platform/owners/owners.h"
#include "ssh/common/log.h"
#include "ssh/common/owners.h"
#include "ssh/common/sshbuf.h"
#include "ssh/sftp/session.h"

void attrib_clear(struct file_attrs *a)
{
    memset(a, 0, sizeof(*a));
}

int decode_attrib(struct sshbuf *b, struct file_attrs *a)
{
    int r;

    attrib_clear(a);
    if ((r = sshbuf_get_u32(b, &a->flags)) != 0)
        return r;
    if (a->flags & SSH_FILEXFER_ATTR_SIZE) {
        if ((r = sshbuf_get_u64(b, &a->size)) != 0)
            return r;
    }
    if (a->flags & SSH_FILEXFER_ATTR_UIDGID) {
        if ((r = sshbuf_get_u32(b, &a->uid)) != 0 || (r = sshbuf_get_u32(b, &a->gid)) != 0)
            return r;
    }
    if (a->flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
        if ((r = sshbuf_get_u32(b, &a->perm)) != 0)
            return r;
    }
    if (a->flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        if ((r = sshbuf_get_u32(b, &a->atime)) != 0 || (r = sshbuf_get_u32(b, &a->mtime)) != 0)
            return r;
    }
    if (a->flags & SSH_FILEXFER_ATTR_EXTENDED) {
        uint32_t count;
        if ((r = sshbuf_get_u32(b, &count)) != 0)
            fatal_fr(r, "decode_attrib");
        // Each pair is consumed as it is read, so a huge count cannot make
        // anything grow: it runs out of message first.
        for (uint32_t i = 0; i < count; i++) {
            malloc_owner<char> type;
            const unsigned char *data;
            size_t dlen;
            if ((r = get_owned_cstring(b, &type)) != 0 || (r = sshbuf_get_string_direct(b, &data, &dlen)) != 0)
                return r;
            debug3("Got file attribute \"%.100s\" len %zu", type.get(), dlen);
        }
    }
    return 0;
}

int encode_attrib(struct sshbuf *b, const struct file_attrs *a)
{
    int r;

    if ((r = sshbuf_put_u32(b, a->flags)) != 0)
        return r;
    if (a->flags & SSH_FILEXFER_ATTR_SIZE) {
        if ((r = sshbuf_put_u64(b, a->size)) != 0)
            return r;
    }
    if (a->flags & SSH_FILEXFER_ATTR_UIDGID) {
        if ((r = sshbuf_put_u32(b, a->uid)) != 0 || (r = sshbuf_put_u32(b, a->gid)) != 0)
            return r;
    }
    if (a->flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
        if ((r = sshbuf_put_u32(b, a->perm)) != 0)
            return r;
    }
    if (a->flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        if ((r = sshbuf_put_u32(b, a->atime)) != 0 || (r = sshbuf_put_u32(b, a->mtime)) != 0)
            return r;
    }
    return 0;
}

void stat_to_attrs(const struct stat *st, struct file_attrs *a)
{
    attrib_clear(a);
    a->flags = SSH_FILEXFER_ATTR_SIZE | SSH_FILEXFER_ATTR_UIDGID | SSH_FILEXFER_ATTR_PERMISSIONS |
               SSH_FILEXFER_ATTR_ACMODTIME;
    a->size = (uint64_t)st->st_size;
    a->uid = st->st_uid;
    a->gid = st->st_gid;
    a->perm = st->st_mode;
    a->atime = (uint32_t)st->st_atime;
    a->mtime = (uint32_t)st->st_mtime;
}
