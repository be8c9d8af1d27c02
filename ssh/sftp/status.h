// SFTP status codes, their texts and the mapping from error numbers.
#pragma once

#include <cstdint>

inline constexpr int SSH_FX_OK = 0;
inline constexpr int SSH_FX_EOF = 1;
inline constexpr int SSH_FX_NO_SUCH_FILE = 2;
inline constexpr int SSH_FX_PERMISSION_DENIED = 3;
inline constexpr int SSH_FX_FAILURE = 4;
inline constexpr int SSH_FX_BAD_MESSAGE = 5;
inline constexpr int SSH_FX_NO_CONNECTION = 6;
inline constexpr int SSH_FX_CONNECTION_LOST = 7;
inline constexpr int SSH_FX_OP_UNSUPPORTED = 8;
inline constexpr int SSH_FX_MAX = 8;

// Text of a status code; codes above SSH_FX_MAX get the text of SSH_FX_MAX.
const char *status_to_message(uint32_t status);
// Status code for a system error number.
int errno_to_status(int unixerrno);
