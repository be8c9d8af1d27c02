// Message digests by number, as used for key fingerprints.
#pragma once

#include <cstddef>

inline constexpr int SSH_DIGEST_MD5 = 0;
inline constexpr int SSH_DIGEST_SHA1 = 1;
inline constexpr int SSH_DIGEST_SHA256 = 2;
inline constexpr int SSH_DIGEST_SHA384 = 3;
inline constexpr int SSH_DIGEST_SHA512 = 4;
inline constexpr int SSH_DIGEST_MAX = 5;
// Longest digest, in bytes.
inline constexpr size_t SSH_DIGEST_MAX_LENGTH = 64;

// Number of a digest name ("md5", "sha1", "sha256", "sha384", "sha512",
// case ignored), or -1.
int ssh_digest_alg_by_name(const char *name);
// Name of a digest number ("MD5", "SHA1", "SHA256", ...), or nullptr.
const char *ssh_digest_alg_name(int alg);
// Digest length in bytes, 0 for an unknown number.
size_t ssh_digest_bytes(int alg);
// Digest of len bytes into d (dlen bytes available); 0 or an SSH_ERR_* code.
int ssh_digest_memory(int alg, const void *m, size_t mlen, unsigned char *d, size_t dlen);
