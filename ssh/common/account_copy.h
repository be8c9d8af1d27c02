// Copies of password-database entries that outlive the next look-up.
#pragma once

#include <pwd.h>

// Deep copy of a password-database entry (never null); pwfree releases it
// and wipes the password field.
struct passwd *pwcopy(const struct passwd *pw);
void pwfree(struct passwd *pw);
