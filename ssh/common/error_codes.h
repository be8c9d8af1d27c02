// Result codes of the SSH support library. Every operation that can fail
// returns 0 or one of the negative codes below; ssh_err() gives its text.
#pragma once

#define SSH_ERR_SUCCESS 0
#define SSH_ERR_INTERNAL_ERROR -1
#define SSH_ERR_ALLOC_FAIL -2
#define SSH_ERR_MESSAGE_INCOMPLETE -3
#define SSH_ERR_INVALID_FORMAT -4
#define SSH_ERR_BIGNUM_IS_NEGATIVE -5
#define SSH_ERR_STRING_TOO_LARGE -6
#define SSH_ERR_BIGNUM_TOO_LARGE -7
#define SSH_ERR_ECPOINT_TOO_LARGE -8
#define SSH_ERR_NO_BUFFER_SPACE -9
#define SSH_ERR_INVALID_ARGUMENT -10
#define SSH_ERR_BUFFER_READ_ONLY -11
#define SSH_ERR_KEY_TYPE_UNKNOWN -12
#define SSH_ERR_KEY_TYPE_MISMATCH -13
#define SSH_ERR_EC_CURVE_INVALID -14
#define SSH_ERR_KEY_INVALID -15
#define SSH_ERR_KEY_LENGTH -16
#define SSH_ERR_SIGN_ALG_UNSUPPORTED -17
#define SSH_ERR_LIBCRYPTO_ERROR -18
#define SSH_ERR_UNEXPECTED_TRAILING_DATA -19
#define SSH_ERR_SYSTEM_ERROR -20
#define SSH_ERR_KEY_ENCRYPTED -21
#define SSH_ERR_KEY_WRONG_PASSPHRASE -22
#define SSH_ERR_KEY_CIPHER_UNSUPPORTED -23
#define SSH_ERR_FEATURE_UNSUPPORTED -24
#define SSH_ERR_FILE_TOO_LARGE -25
#define SSH_ERR_CONN_CLOSED -26
#define SSH_ERR_MESSAGE_TOO_LARGE -27
#define SSH_ERR_SIGNATURE_INVALID -28
#define SSH_ERR_KEY_CORRUPT -29

// The text of a result code; "unknown error" for a code not listed above.
// SSH_ERR_SYSTEM_ERROR gives the text of the current errno.
const char *ssh_err(int code);
