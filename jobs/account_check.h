// The PAM account check of a job's owner.
#pragma once

#include <sys/types.h>

// Checks the account `login` (user id `uid`) with the PAM service of the
// runner before job `job` runs; a refused account ends the process with its
// message. The caller must be privileged.
void check_account(const char *login, uid_t uid, const char *job);
