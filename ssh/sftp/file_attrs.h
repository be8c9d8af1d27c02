// The SFTP file attribute record, its wire form and its making from stat.
#pragma once

#include <sys/stat.h>

#include <cstdint>

struct sshbuf;

// Flag bits saying which fields of a record are present.
inline constexpr uint32_t SSH_FILEXFER_ATTR_SIZE = 0x00000001u;
inline constexpr uint32_t SSH_FILEXFER_ATTR_UIDGID = 0x00000002u;
inline constexpr uint32_t SSH_FILEXFER_ATTR_PERMISSIONS = 0x00000004u;
inline constexpr uint32_t SSH_FILEXFER_ATTR_ACMODTIME = 0x00000008u;
inline constexpr uint32_t SSH_FILEXFER_ATTR_EXTENDED = 0x80000000u;

struct file_attrs {
    uint32_t flags;
    uint64_t size;
    uint32_t uid;
    uint32_t gid;
    uint32_t perm;
    uint32_t atime;
    uint32_t mtime;
};

// Empty attributes: flags 0, every field 0.
void attrib_clear(struct file_attrs *a);
// Clears a, then reads its fields in wire order from b. Extended pairs are
// read, logged and dropped. 0, or the error code of the first failed read;
// an unreadable extended count is fatal here.
int decode_attrib(struct sshbuf *b, struct file_attrs *a);
// Appends flags and the present fields (never extended pairs). 0 or an error code.
int encode_attrib(struct sshbuf *b, const struct file_attrs *a);
// Size, owner, mode and times of a stat result (flags 0xf).
void stat_to_attrs(const struct stat *st, struct file_attrs *a);
