#include "platform/quota/quota.h"

#include "platform/owners/owners.h"

#include <cstdio>
#include <cstring>
#include <mntent.h>
#include <string>

const char *fstab_path = "/etc/fstab";

namespace {

struct table_state {
    mntent_owner file;
    std::string device, dir, type, opts;
    fstab_entry entry = {};
};

table_state table;

const char *const ufs_types[] = {"ext2", "ext3", "ext4", "xfs", "jfs", "reiserfs", "f2fs"};

} // namespace

const char *fstab_class(const char *linux_type)
{
    for (const char *t : ufs_types)
        if (strcmp(linux_type, t) == 0)
            return "ufs";
    return linux_type;
}

int fstab_rewind()
{
    if (table.file) {
        rewind(table.file.get());
        return 1;
    }
    table.file.reset(setmntent(fstab_path, "re"));
    return table.file ? 1 : 0;
}

const fstab_entry *fstab_next()
{
    if (!table.file && !fstab_rewind())
        return nullptr;
    struct mntent m;
    char buf[4096];
    if (!getmntent_r(table.file.get(), &m, buf, sizeof buf))
        return nullptr;
    table.device = m.mnt_fsname;
    table.dir = m.mnt_dir;
    table.type = m.mnt_type;
    table.opts = m.mnt_opts;
    table.entry.fs_spec = table.device.c_str();
    table.entry.fs_file = table.dir.c_str();
    table.entry.fs_type = table.type.c_str();
    table.entry.fs_vfstype = fstab_class(table.entry.fs_type);
    table.entry.fs_mntops = table.opts.c_str();
    return &table.entry;
}

void fstab_close()
{
    table.file.reset();
}
