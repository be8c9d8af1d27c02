#include "ssh/sftp/request_table.h"

#include <cstdlib>
#include <cstring>

#include "platform/owners/owners.h"
#include "ssh/common/log.h"
#include "ssh/common/pattern_match.h"
#include "ssh/common/wire_names.h"
#include "ssh/sftp/handlers.h"
#include "ssh/sftp/protocol_numbers.h"
#include "ssh/sftp/replies.h"

const struct request_handler handlers[] = {
    {"open", nullptr, nullptr, SSH_FXP_OPEN, process_open, 0},
    {"close", nullptr, nullptr, SSH_FXP_CLOSE, process_close, 0},
    {"read", nullptr, nullptr, SSH_FXP_READ, process_read, 0},
    {"write", nullptr, nullptr, SSH_FXP_WRITE, process_write, 1},
    {"lstat", nullptr, nullptr, SSH_FXP_LSTAT, process_lstat, 0},
    {"fstat", nullptr, nullptr, SSH_FXP_FSTAT, process_fstat, 0},
    {"setstat", nullptr, nullptr, SSH_FXP_SETSTAT, process_setstat, 1},
    {"fsetstat", nullptr, nullptr, SSH_FXP_FSETSTAT, process_fsetstat, 1},
    {"opendir", nullptr, nullptr, SSH_FXP_OPENDIR, process_opendir, 0},
    {"readdir", nullptr, nullptr, SSH_FXP_READDIR, process_readdir, 0},
    {"remove", nullptr, nullptr, SSH_FXP_REMOVE, process_remove, 1},
    {"mkdir", nullptr, nullptr, SSH_FXP_MKDIR, process_mkdir, 1},
    {"rmdir", nullptr, nullptr, SSH_FXP_RMDIR, process_rmdir, 1},
    {"realpath", nullptr, nullptr, SSH_FXP_REALPATH, process_realpath, 0},
    {"stat", nullptr, nullptr, SSH_FXP_STAT, process_stat, 0},
    {"rename", nullptr, nullptr, SSH_FXP_RENAME, process_rename, 1},
    {"readlink", nullptr, nullptr, SSH_FXP_READLINK, process_readlink, 0},
    {"symlink", nullptr, nullptr, SSH_FXP_SYMLINK, process_symlink, 1},
    {nullptr, nullptr, nullptr, 0, nullptr, 0},
};

// Extensions are named as the SSH clients know them: most with the vendor
// suffix of the SSH wire names, copy-data without one.
const struct request_handler extended_handlers[] = {
    {"posix-rename", "posix-rename" SSH_EXT_SUFFIX, "1", 0, process_extended_posix_rename, 1},
    {"statvfs", "statvfs" SSH_EXT_SUFFIX, "2", 0, process_extended_statvfs, 0},
    {"fstatvfs", "fstatvfs" SSH_EXT_SUFFIX, "2", 0, process_extended_fstatvfs, 0},
    {"hardlink", "hardlink" SSH_EXT_SUFFIX, "1", 0, process_extended_hardlink, 1},
    {"fsync", "fsync" SSH_EXT_SUFFIX, "1", 0, process_extended_fsync, 1},
    {"limits", "limits" SSH_EXT_SUFFIX, "1", 0, process_extended_limits, 0},
    {"expand-path", "expand-path" SSH_EXT_SUFFIX, "1", 0, process_extended_expand_path, 0},
    {"copy-data", "copy-data", "1", 0, process_extended_copy_data, 1},
    {"lsetstat", "lsetstat" SSH_EXT_SUFFIX, "1", 0, process_extended_lsetstat, 1},
    {nullptr, nullptr, nullptr, 0, nullptr, 0},
};

const struct request_handler *find_request(unsigned type)
{
    for (const request_handler *h = handlers; h->handler != nullptr; h++) {
        if (h->type == type)
            return h;
    }
    return nullptr;
}

const struct request_handler *find_extended_request(const char *name)
{
    for (const request_handler *h = extended_handlers; h->handler != nullptr; h++) {
        if (strcmp(h->extension, name) == 0)
            return h;
    }
    return nullptr;
}

namespace {

bool on_list(const char *name, const char *list)
{
    return malloc_owner<char>(match_list(name, list, nullptr)) != nullptr;
}

} // namespace

int request_allowed(const struct request_handler *h, const struct request_policy *policy)
{
    if (policy->read_only && h->writes) {
        verbose("Refusing %s request in read-only mode", h->name);
        return 0;
    }
    if (policy->refused != nullptr && on_list(h->name, policy->refused)) {
        verbose("Refusing blacklisted %s request", h->name);
        return 0;
    }
    if (policy->permitted != nullptr) {
        if (on_list(h->name, policy->permitted)) {
            debug2("Permitting whitelisted %s request", h->name);
            return 1;
        }
        verbose("Refusing non-whitelisted %s request", h->name);
        return 0;
    }
    return 1;
}
