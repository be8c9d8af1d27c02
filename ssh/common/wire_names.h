// Fixed texts of the SSH wire and key-file formats that are not plain
// algorithm names: peers send, configure and store them exactly so.
#pragma once

// Suffix of the algorithm and key type names defined as extensions outside
// the protocol's base documents (the second one: an older alias of one name).
#define SSH_EXT_SUFFIX "@openssh.com"
#define SSH_EXT_SUFFIX_OLD "@libssh.org"

// The armoured private-key file that ssh-keygen writes by default.
inline constexpr char PRIVATE_KEY_ARMOUR_BEGIN[] = "-----BEGIN OPENSSH PRIVATE KEY-----";
inline constexpr char PRIVATE_KEY_ARMOUR_END[] = "-----END OPENSSH PRIVATE KEY-----";
// Magic at the start of its decoded contents; sizeof includes the NUL, which
// is part of the magic.
inline constexpr char PRIVATE_KEY_AUTH_MAGIC[] = "openssh-key-v1";
