// The check of the data a client asks the helper to sign: a host-based
// user-authentication request for this host and this user.
#pragma once

#include <pwd.h>

#include <cstddef>

struct sshkey;

// Checks that data is a host-based user-authentication request for the
// local host name host (followed by one ".") and the user pw. Every field is
// checked before the result is decided. 0 with the request's public key in
// *ret (if ret is given), or -1. A field that cannot be read is fatal.
int valid_request(const struct passwd *pw, const char *host, struct sshkey **ret, const unsigned char *data,
                  size_t datalen);

// The same checks without ending the process: -2 with the buffer error in
// *buferr when a field cannot be read.
int check_request(const struct passwd *pw, const char *host, struct sshkey **ret, const unsigned char *data,
                  size_t datalen, int *buferr);
