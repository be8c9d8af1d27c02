// User quotas through quotactl_fd on the mount point's directory.
#include "platform/quota/quota.h"

#include "platform/owners/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/quota.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_quotactl_fd
#define SYS_quotactl_fd 443
#endif

struct quotafile {
    unique_fd fd;   // the mount point's directory
    dev_t dev;
    int type;
};

namespace {

int quotactl_fd(int fd, unsigned cmd, int id, void *addr)
{
    return static_cast<int>(syscall(SYS_quotactl_fd, fd, cmd, id, addr));
}

// Errors meaning the kernel or the file system has no quotas to give.
bool quotas_unavailable(int e)
{
    return e == ENOSYS || e == ESRCH || e == EOPNOTSUPP;
}

} // namespace

struct quotafile *quota_open(const fstab_entry *fs, int quotatype, int)
{
    if (quotatype != QUOTA_USER || !has_user_quota_option(fs->fs_mntops)) {
        errno = EOPNOTSUPP;
        return nullptr;
    }
    unique_fd fd(open(fs->fs_file, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return nullptr;
    struct stat st;
    struct if_dqinfo info;
    if (fstat(fd.get(), &st) < 0 || quotactl_fd(fd.get(), QCMD(Q_GETINFO, USRQUOTA), 0, &info) < 0) {
        if (quotas_unavailable(errno))
            errno = EOPNOTSUPP;
        return nullptr;
    }
    return new quotafile{std::move(fd), st.st_dev, quotatype};
}

int quota_check_path(const struct quotafile *qf, const char *path)
{
    struct stat st;
    if (stat(path, &st) < 0)
        return -1;
    return st.st_dev == qf->dev ? 1 : 0;
}

int quota_read(struct quotafile *qf, struct dqblk64 *dqb, int id)
{
    struct if_dqblk q = {};
    if (quotactl_fd(qf->fd.get(), QCMD(Q_GETQUOTA, USRQUOTA), id, &q) < 0)
        return -1;
    // The kernel counts block limits in 1 KiB units and space in bytes.
    dqb->dqb_bhardlimit = q.dqb_bhardlimit * 2;
    dqb->dqb_bsoftlimit = q.dqb_bsoftlimit * 2;
    dqb->dqb_curblocks = (q.dqb_curspace + 511) / 512;
    dqb->dqb_ihardlimit = q.dqb_ihardlimit;
    dqb->dqb_isoftlimit = q.dqb_isoftlimit;
    dqb->dqb_curinodes = q.dqb_curinodes;
    dqb->dqb_btime = static_cast<int64_t>(q.dqb_btime);
    dqb->dqb_itime = static_cast<int64_t>(q.dqb_itime);
    return 0;
}

void quota_close(struct quotafile *qf)
{
    delete qf;
}
