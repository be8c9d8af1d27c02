// Result codes of the SSH support library. Every operation that can fail
// returns 0 or one of the negative codes below; ssh_err() gives its text.
#pragma once

inline constexpr int SSH_ERR_SUCCESS = 0;
inline constexpr int SSH_ERR_INTERNAL_ERROR = -1;
inline constexpr int SSH_ERR_ALLOC_FAIL = -2;
inline constexpr int SSH_ERR_MESSAGE_INCOMPLETE = -3;
inline constexpr int SSH_ERR_INVALID_FORMAT = -4;
inline constexpr int SSH_ERR_BIGNUM_IS_NEGATIVE = -5;
inline constexpr int SSH_ERR_STRING_TOO_LARGE = -6;
inline constexpr int SSH_ERR_BIGNUM_TOO_LARGE = -7;
inline constexpr int SSH_ERR_ECPOINT_TOO_LARGE = -8;
inline constexpr int SSH_ERR_NO_BUFFER_SPACE = -9;
inline constexpr int SSH_ERR_INVALID_ARGUMENT = -10;
inline constexpr int SSH_ERR_BUFFER_READ_ONLY = -11;
inline constexpr int SSH_ERR_KEY_TYPE_UNKNOWN = -12;
inline constexpr int SSH_ERR_KEY_TYPE_MISMATCH = -13;
inline constexpr int SSH_ERR_EC_CURVE_INVALID = -14;
inline constexpr int SSH_ERR_KEY_INVALID = -15;
inline constexpr int SSH_ERR_KEY_LENGTH = -16;
inline constexpr int SSH_ERR_SIGN_ALG_UNSUPPORTED = -17;
inline constexpr int SSH_ERR_LIBCRYPTO_ERROR = -18;
inline constexpr int SSH_ERR_UNEXPECTED_TRAILING_DATA = -19;
inline constexpr int SSH_ERR_SYSTEM_ERROR = -20;
inline constexpr int SSH_ERR_KEY_ENCRYPTED = -21;
inline constexpr int SSH_ERR_KEY_WRONG_PASSPHRASE = -22;
inline constexpr int SSH_ERR_KEY_CIPHER_UNSUPPORTED = -23;
inline constexpr int SSH_ERR_FEATURE_UNSUPPORTED = -24;
inline constexpr int SSH_ERR_FILE_TOO_LARGE = -25;
inline constexpr int SSH_ERR_CONN_CLOSED = -26;
inline constexpr int SSH_ERR_MESSAGE_TOO_LARGE = -27;
inline constexpr int SSH_ERR_SIGNATURE_INVALID = -28;
inline constexpr int SSH_ERR_KEY_CORRUPT = -29;

// The text of a result code; "unknown error" for a code not listed above.
// SSH_ERR_SYSTEM_ERROR gives the text of the current errno.
const char *ssh_err(int code);
