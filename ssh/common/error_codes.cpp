#include "ssh/common/error_codes.h"

#include <cerrno>
#include <cstring>

const char *ssh_err(int code)
{
    switch (code) {
    case SSH_ERR_SUCCESS: return "success";
    case SSH_ERR_INTERNAL_ERROR: return "unexpected internal error";
    case SSH_ERR_ALLOC_FAIL: return "memory allocation failed";
    case SSH_ERR_MESSAGE_INCOMPLETE: return "incomplete message";
    case SSH_ERR_INVALID_FORMAT: return "invalid format";
    case SSH_ERR_BIGNUM_IS_NEGATIVE: return "bignum is negative";
    case SSH_ERR_STRING_TOO_LARGE: return "string is too large";
    case SSH_ERR_BIGNUM_TOO_LARGE: return "bignum is too large";
    case SSH_ERR_ECPOINT_TOO_LARGE: return "elliptic curve point is too large";
    case SSH_ERR_NO_BUFFER_SPACE: return "insufficient buffer space";
    case SSH_ERR_INVALID_ARGUMENT: return "invalid argument";
    case SSH_ERR_BUFFER_READ_ONLY: return "buffer is read-only";
    case SSH_ERR_KEY_TYPE_UNKNOWN: return "unknown or unsupported key type";
    case SSH_ERR_KEY_TYPE_MISMATCH: return "key type does not match";
    case SSH_ERR_EC_CURVE_INVALID: return "invalid or unsupported elliptic curve";
    case SSH_ERR_KEY_INVALID: return "invalid key values";
    case SSH_ERR_KEY_LENGTH: return "invalid key length";
    case SSH_ERR_SIGN_ALG_UNSUPPORTED: return "signature algorithm not supported";
    case SSH_ERR_LIBCRYPTO_ERROR: return "error in libcrypto";
    case SSH_ERR_UNEXPECTED_TRAILING_DATA: return "unexpected bytes remain after decoding";
    case SSH_ERR_SYSTEM_ERROR: return strerror(errno);
    case SSH_ERR_KEY_ENCRYPTED: return "private key is protected by a passphrase";
    case SSH_ERR_KEY_WRONG_PASSPHRASE: return "incorrect passphrase supplied to decrypt private key";
    case SSH_ERR_KEY_CIPHER_UNSUPPORTED: return "encrypted private keys of this format are not supported";
    case SSH_ERR_FEATURE_UNSUPPORTED: return "requested feature not supported";
    case SSH_ERR_FILE_TOO_LARGE: return "file is too large";
    case SSH_ERR_CONN_CLOSED: return "connection closed";
    case SSH_ERR_MESSAGE_TOO_LARGE: return "message is too large";
    case SSH_ERR_SIGNATURE_INVALID: return "incorrect signature";
    case SSH_ERR_KEY_CORRUPT: return "private key file is corrupt";
    default: return "unknown error";
    }
}
