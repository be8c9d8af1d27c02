// Names of ciphers, MACs, key exchanges and key types, their checks, and the
// built-in default lists.
#pragma once

// Built-in client default lists, comma-separated, in order of preference.
extern const char *const kex_default_ciphers;
extern const char *const kex_default_macs;
extern const char *const kex_default_kex;
extern const char *const kex_default_hostkey_algs;
extern const char *const kex_default_pk_algs;

// Every known name of a kind, comma-separated (new text, free() it).
char *cipher_alg_list(char sep);
char *mac_alg_list(char sep);
char *kex_alg_list(char sep);
// Key and signature type names; certificate types only with certs set.
char *sshkey_alg_list(int certs_only, int plain_only, char sep);

// 1 if names is a non-empty comma-separated list of known names, else 0.
int ciphers_valid(const char *names);
int mac_valid(const char *names);
int kex_names_valid(const char *names);
// Key type names; with allow_wildcard a pattern ("ssh-*") is valid if it
// matches at least one known name; plain_only refuses certificate types.
int sshkey_names_valid2(const char *names, int allow_wildcard, int plain_only);

// Builds the effective list in *listp from what the user gave there:
// nullptr or "" gives def; "+list" appends list to def; "-list" removes from
// def the names matching list's patterns; any other text is taken as given.
// Names matching no pattern of all are dropped, duplicates are dropped.
// *listp is replaced by new text. 0, or SSH_ERR_INVALID_ARGUMENT if the
// result is empty.
int kex_assemble_names(char **listp, const char *def, const char *all);
