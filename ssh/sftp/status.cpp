#include "ssh/sftp/status.h"

#include <cerrno>

namespace {

const char *const status_messages[SSH_FX_MAX + 1] = {
    "Success",               // SSH_FX_OK
    "End of file",           // SSH_FX_EOF
    "No such file",          // SSH_FX_NO_SUCH_FILE
    "Permission denied",     // SSH_FX_PERMISSION_DENIED
    "Failure",               // SSH_FX_FAILURE
    "Bad message",           // SSH_FX_BAD_MESSAGE
    "No connection",         // SSH_FX_NO_CONNECTION
    "Connection lost",       // SSH_FX_CONNECTION_LOST
    "Operation unsupported", // SSH_FX_OP_UNSUPPORTED
};

} // namespace

const char *status_to_message(uint32_t status)
{
    return status_messages[status > SSH_FX_MAX ? SSH_FX_MAX : status];
}

int errno_to_status(int unixerrno)
{
    switch (unixerrno) {
    case 0:
        return SSH_FX_OK;
    case EPERM:
    case EACCES:
    case EFAULT:
        return SSH_FX_PERMISSION_DENIED;
    case ENOENT:
    case EBADF:
    case ENOTDIR:
    case ELOOP:
        return SSH_FX_NO_SUCH_FILE;
    case EINVAL:
    case ENAMETOOLONG:
        return SSH_FX_BAD_MESSAGE;
    case ENOSYS:
        return SSH_FX_OP_UNSUPPORTED;
    default:
        return SSH_FX_FAILURE;
    }
}
