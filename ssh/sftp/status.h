// SFTP status codes, their texts and the mapping from error numbers.
#pragma once

#include <cstdint>

#define SSH_FX_OK 0
#define SSH_FX_EOF 1
#define SSH_FX_NO_SUCH_FILE 2
#define SSH_FX_PERMISSION_DENIED 3
#define SSH_FX_FAILURE 4
#define SSH_FX_BAD_MESSAGE 5
#define SSH_FX_NO_CONNECTION 6
#define SSH_FX_CONNECTION_LOST 7
#define SSH_FX_OP_UNSUPPORTED 8
#define SSH_FX_MAX 8

// Text of a status code; codes above SSH_FX_MAX get the text of SSH_FX_MAX.
const char *status_to_message(uint32_t status);
// Status code for a system error number.
int errno_to_status(int unixerrno);
