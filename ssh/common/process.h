// Process set-up: standard descriptors, random seeding, privilege changes,
// process restrictions, the local name of a connection, path resolution.
#pragma once

#include <pwd.h>
#include <stddef.h>
#include <sys/types.h>

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that
// later opens cannot land there. Failure to open /dev/null ends the process.
void sanitise_stdfd(void);
// Makes sure libcrypto's random generator is seeded; fatal if it cannot be.
void seed_rng(void);
// Process restriction promises: this platform has no such mechanism, so
// they are accepted without effect (0).
int pledge(const char *promises, const char *execpromises);
// Forbids tracing and core dumps of the process (PR_SET_DUMPABLE 0). With
// strict set, a failure is fatal.
void platform_disable_tracing(int strict);
// Sandbox hook of the file server: no further restriction on this platform.
void platform_pledge_filegate(void);
// Switches real, effective and saved group and user ids to pw's for good;
// fatal if that fails or the old ids can be regained.
void permanently_set_uid(struct passwd *pw);
// Gives up set-user-id rights for good: all user ids become uid.
void permanently_drop_suid(uid_t uid);
// Name of the local end of a socket: the DNS name of its local address, or
// this host's name when the descriptor is not an internet socket or the
// address has no name. New text, or nullptr if fd is not open.
char *get_local_name(int fd);
// Resolves path to an absolute path without symbolic links, "." or ".."
// into resolved (at least PATH_MAX_SFTP bytes). nullptr with errno on
// failure (ENAMETOOLONG when the result does not fit).
inline constexpr size_t PATH_MAX_SFTP = 1024;
char *_ssh_compat_realpath(const char *path, char *resolved);
