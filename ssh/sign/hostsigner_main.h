// The host-key signing helper: checks the host-based authentication data a
// client hands it and signs it with the matching host key.
#pragma once

#include "ssh/sign/client_config.h"

// Version byte of the request and type byte of the reply.
inline constexpr int HOSTSIGNER_VERSION = 2;
// Host key files, by slot.
inline constexpr int HOSTSIGNER_NUM_KEYS = 5;
extern const char *const hostsigner_key_paths[HOSTSIGNER_NUM_KEYS];
// The configuration file that must enable the helper.
extern const char hostsigner_config_path[];
// How the helper reads it: it runs set-user-id root, so a file whose owner
// the reader checks (every included one) counts only if root owns it. Its
// caller's own files do not.
inline constexpr int HOSTSIGNER_CONFIG_FLAGS = SSHCONF_ROOT_OWNED;

// The whole run: privileged set-up, configuration, one request on
// descriptor 0 and its reply on descriptor 1. Returns the exit status.
int hostsigner_main(int argc, char **argv);
