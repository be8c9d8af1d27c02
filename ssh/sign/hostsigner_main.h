// The host-key signing helper: checks the host-based authentication data a
// client hands it and signs it with the matching host key.
#pragma once

// Version byte of the request and type byte of the reply.
inline constexpr int HOSTSIGNER_VERSION = 2;
// Host key files, by slot.
inline constexpr int HOSTSIGNER_NUM_KEYS = 5;
extern const char *const hostsigner_key_paths[HOSTSIGNER_NUM_KEYS];
// The configuration file that must enable the helper.
extern const char hostsigner_config_path[];

// The whole run: privileged set-up, configuration, one request on
// descriptor 0 and its reply on descriptor 1. Returns the exit status.
int hostsigner_main(int argc, char **argv);
