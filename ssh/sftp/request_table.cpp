#include "ssh/sftp/request_table.h"

#include <cstdlib>
#include <cstring>

#include "platform/owners/owners.h"
#include "ssh/common/log.h"
#include "ssh/common/pattern_match.h"
#include "ssh/sftp/handlers.h"
#include "ssh/sftp/protocol_numbers.h"
#include "ssh/sftp/replies.h"

const struct request_handler handlers[] = {
    {"open", nullptr, SSH_FXP_OPEN, process_open, 0},
    {"close", nullptr, SSH_FXP_CLOSE, process_close, 0},
    {"read", nullptr, SSH_FXP_READ, process_read, 0},
    {"write", nullptr, SSH_FXP_WRITE, process_write, 1},
    {"lstat", nullptr, SSH_FXP_LSTAT, process_lstat, 0},
    {"fstat", nullptr, SSH_FXP_FSTAT, process_fstat, 0},
    {"setstat", nullptr, SSH_FXP_SETSTAT, process_setstat, 1},
    {"fsetstat", nullptr, SSH_FXP_FSETSTAT, process_fsetstat, 1},
    {"opendir", nullptr, SSH_FXP_OPENDIR, process_opendir, 0},
    {"readdir", nullptr, SSH_FXP_READDIR, process_readdir, 0},
    {"remove", nullptr, SSH_FXP_REMOVE, process_remove, 1},
    {"mkdir", nullptr, SSH_FXP_MKDIR, process_mkdir, 1},
    {"rmdir", nullptr, SSH_FXP_RMDIR, process_rmdir, 1},
    {"realpath", nullptr, SSH_FXP_REALPATH, process_realpath, 0},
    {"stat", nullptr, SSH_FXP_STAT, process_stat, 0},
    {"rename", nullptr, SSH_FXP_RENAME, process_rename, 1},
    {"readlink", nullptr, SSH_FXP_READLINK, process_readlink, 0},
    {"symlink", nullptr, SSH_FXP_SYMLINK, process_symlink, 1},
    {nullptr, nullptr, 0, nullptr, 0},
};

const struct request_handler extended_handlers[] = {
    {"posix-rename", "posix-rename@" SFTP_VENDOR_DOMAIN, 0, process_extended_posix_rename, 1},
    {"statvfs", "statvfs@" SFTP_VENDOR_DOMAIN, 0, process_extended_statvfs, 0},
    {"fstatvfs", "fstatvfs@" SFTP_VENDOR_DOMAIN, 0, process_extended_fstatvfs, 0},
    {"hardlink", "hardlink@" SFTP_VENDOR_DOMAIN, 0, process_extended_hardlink, 1},
    {"fsync", "fsync@" SFTP_VENDOR_DOMAIN, 0, process_extended_fsync, 1},
    {nullptr, nullptr, 0, nullptr, 0},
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
