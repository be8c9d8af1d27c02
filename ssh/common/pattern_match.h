// Shell-style patterns ('*' any run, '?' any one character) and
// comma-separated pattern lists with '!' negation.
#pragma once

// 1 if s matches the pattern as a whole.
int match_pattern(const char *s, const char *pattern);
// Matches s against a comma-separated list of patterns: 1 if some pattern
// matches and no negated one does, -1 if a negated pattern ("!pat")
// matches, 0 otherwise. With dolower, letter case is ignored.
int match_pattern_list(const char *s, const char *pattern_list, int dolower);
// match_pattern_list for host names (case ignored).
int match_hostname(const char *host, const char *pattern_list);
// The first name of the comma-separated list client that also appears in
// the list server, as new text (free() it), or nullptr. If next is given it
// receives the offset in client just past the match.
char *match_list(const char *client, const char *server, unsigned *next);
