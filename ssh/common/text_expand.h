// Text and path helpers: percent and tilde expansion, lower-casing and the
// program name.
#pragma once

#include <sys/types.h>

// percent_expand: replaces "%k" sequences of text with values. The variable
// arguments are pairs of key text (one character) and value, ended by a null
// key. "%%" is a literal percent. An unknown key, a lone '%' at the end or
// more than PERCENT_EXPAND_MAX_KEYS pairs is fatal. Returns new text.
inline constexpr unsigned PERCENT_EXPAND_MAX_KEYS = 16;
char *percent_expand(const char *string, ...) __attribute__((sentinel));
// "~" or "~/..." becomes the home directory of uid; "~user/..." that user's.
// An unknown user is fatal. Other paths are copied. Returns new text.
char *tilde_expand_filename(const char *filename, uid_t uid);
// Lower-cases text in place.
void lowercase(char *s);
// The last path component of argv[0], as new text ("unknown" if null).
char *ssh_get_progname(const char *argv0);
