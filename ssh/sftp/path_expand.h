// Expanding a leading "~" of a client's path as the shell does, and
// resolving a path whose last part may not exist yet.
#pragma once

#include "platform/owners/owners.h"

// "~" and "~/rest" become own_home and own_home/rest; "~user" and
// "~user/rest" that user's home directory (and rest); any other path is
// copied. The home and the rest are joined by one "/". nullptr with errno
// ENOENT when the user has no account.
malloc_owner<char> expand_tilde(const char *path, const char *own_home);

// Like _ssh_compat_realpath, except that a last part that does not exist
// (a file about to be made) is kept as it is after its resolved directory.
// resolved holds at least PATH_MAX_SFTP bytes. nullptr with errno when the
// directory cannot be resolved, the last part is empty, "." or "..", or the
// result does not fit (ENAMETOOLONG).
char *resolve_path_to_be(const char *path, char *resolved);
