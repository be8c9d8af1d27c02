// The file-system table and the user-quota library, in the shape of their
// BSD counterparts. Linux local disk file systems that support disk quotas
// (ext2/3/4, XFS, JFS, ReiserFS, F2FS) are reported as the "ufs" class.
#pragma once

#include <cstdint>
#include <sys/types.h>

// The file-system table the entries come from (tests may point it
// elsewhere).
extern const char *fstab_path;

struct fstab_entry {
    const char *fs_spec;    // device
    const char *fs_file;    // mount point
    const char *fs_vfstype; // "ufs" for the quota class, else the Linux type
    const char *fs_type;    // the Linux file-system type
    const char *fs_mntops;  // mount options
};

// Rewinds the table; 0 if it cannot be read (no entries follow).
int fstab_rewind();
// The next entry, valid until the next call, or null at the end.
const fstab_entry *fstab_next();
void fstab_close();

// The class name of a Linux file-system type.
const char *fstab_class(const char *linux_type);

// True when the mount options ask for user quotas.
bool has_user_quota_option(const char *mntops);

enum { QUOTA_USER = 0 };

// One user's quota record: block counts in 512-byte units, deadlines in
// seconds since the epoch (0: no grace period running).
struct dqblk64 {
    uint64_t dqb_bhardlimit;
    uint64_t dqb_bsoftlimit;
    uint64_t dqb_curblocks;
    uint64_t dqb_ihardlimit;
    uint64_t dqb_isoftlimit;
    uint64_t dqb_curinodes;
    int64_t dqb_btime;
    int64_t dqb_itime;
};

struct quotafile;

// Opens the quotas of a table entry read-only. Null with errno EOPNOTSUPP
// when quotas are not supported or not enabled there; another errno for
// any other failure.
struct quotafile *quota_open(const fstab_entry *fs, int quotatype, int openflags);
// 1 if path lies on the handle's file system, 0 if not, -1 on error.
int quota_check_path(const struct quotafile *qf, const char *path);
// Reads the record of user id; 0 or -1 with errno.
int quota_read(struct quotafile *qf, struct dqblk64 *dqb, int id);
void quota_close(struct quotafile *qf);
