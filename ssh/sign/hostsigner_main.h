// The host-key signing helper: checks the host-based authentication data a
// client hands it and signs it with the matching host key.
#pragma once

#include <pwd.h>

#include <cstddef>

struct sshkey;

// Version byte of the request and type byte of the reply.
#define HOSTSIGNER_VERSION 2
// Host key files, by slot.
#define HOSTSIGNER_NUM_KEYS 5
extern const char *const hostsigner_key_paths[HOSTSIGNER_NUM_KEYS];
// The configuration file that must enable the helper.
extern const char hostsigner_config_path[];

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

// The whole run: privileged set-up, configuration, one request on
// descriptor 0 and its reply on descriptor 1. Returns the exit status.
int hostsigner_main(const char *argv0);
