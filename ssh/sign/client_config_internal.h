// Inside the client configuration reader: the keyword table, the state of
// one line, and the handlers of the keywords with values of their own kind.
#pragma once

#include <cstddef>

#include "ssh/sign/client_config.h"

// How a keyword's value is read.
enum config_kind {
    KIND_FLAG,          // yes/no/true/false
    KIND_CHOICE,        // a word of the keyword's own table
    KIND_TEXT,          // one word
    KIND_REST,          // the rest of the line
    KIND_INT,           // a decimal number
    KIND_TIME,          // a time interval or "none"
    KIND_ALGS,          // an algorithm list
    KIND_FILE_LIST,     // identity, certificate and known-hosts files
    KIND_FORWARD,       // local, remote and dynamic forwardings
    KIND_SPECIAL,       // a handler of its own
    KIND_IGNORE,        // accepted as it is, silently
    KIND_DEPRECATED,    // logged at debug level, accepted
    KIND_UNSUPPORTED,   // logged as an error, accepted
};

// One word of a choice table and the number stored for it.
struct config_choice {
    const char *key;
    int value;
};

// The line being processed, as the handlers see it.
struct config_line {
    struct client_options *options;
    struct passwd *pw;
    const char *host;
    const char *original_host;
    char *s;  // the rest of the line after the keyword (nullptr at the end)
    const char *filename;
    int linenum;
    int *activep;
    int flags;
    int depth;
    const char *keyword;  // lower-cased
};

// What a handler leaves to do: check the end of the line, nothing, or count
// the line as bad.
enum config_result {
    CONFIG_CHECK_END = 0,
    CONFIG_DONE = 1,
    CONFIG_BAD = -1,
};

typedef config_result config_handler(struct config_line *cl, const struct config_keyword *kw);

// Which check an algorithm list passes.
enum config_algs {
    ALGS_NONE,
    ALGS_CIPHERS,
    ALGS_MACS,
    ALGS_KEX,
    ALGS_KEY_TYPES,
};

struct config_keyword {
    const char *name;
    config_kind kind;
    size_t offset;                  // the field stored into (int or char *), if any
    const config_choice *choices;   // KIND_FLAG and KIND_CHOICE
    config_algs algs;               // KIND_ALGS
    config_handler *handler;        // KIND_SPECIAL, KIND_FILE_LIST, KIND_FORWARD, and
                                    // KIND_REST keywords with rules of their own
};

// The keyword table (lower-case names) and its look-up.
extern const config_keyword config_keywords[];
extern const size_t config_keyword_count;
const config_keyword *config_keyword_lookup(const char *lower);

// Shared choice tables.
extern const config_choice multistate_flag[];

// Handlers of the special keywords.
config_handler handle_host;
config_handler handle_match;
config_handler handle_include;
config_handler handle_forward;
config_handler handle_proxyjump;
config_handler handle_proxycommand;
config_handler handle_versionaddendum;
config_handler handle_identityfile;
config_handler handle_certificatefile;
config_handler handle_known_hosts;
config_handler handle_escapechar;
config_handler handle_syslogfacility;
config_handler handle_loglevel;
config_handler handle_rekeylimit;
config_handler handle_sendenv;
config_handler handle_controlpersist;
config_handler handle_tunneldevice;
config_handler handle_ipqos;
config_handler handle_canonicaldomains;
config_handler handle_permittedcnames;
config_handler handle_streamlocalbindmask;
config_handler handle_fingerprinthash;

// Reads a time value (or "none", -1) for the word; fatal if invalid.
int config_parse_time(const struct config_line *cl, const char *arg);

// Whether a file with this owner and mode may be read when flags ask for the
// check: owned by root (or by the caller, the real user, unless flags hold
// SSHCONF_ROOT_OWNED) and writable by neither its group nor others.
bool config_file_trusted(uid_t owner, mode_t mode, uid_t caller, int flags);

// Parses a forwarding specification into fwd (fields owned by it). Returns
// the number of fields (1 to 4) or 0 if the specification is bad.
int parse_forward(struct Forward *fwd, const char *fwdspec, int dynamicfwd, int remotefwd);
void free_forward(struct Forward *fwd);
// Checks a ProxyJump value; with active set and no proxy yet, stores it.
// 0 or -1.
int parse_jump(const char *s, struct client_options *o, int active);

// Runs a command with the user's shell; its exit status, or -1 if it did
// not exit normally.
int execute_in_shell(const char *cmd);
// Evaluates the criteria of a Match line: 1 true, 0 false, -1 bad.
int match_cfg_line(struct client_options *options, char **condition, struct passwd *pw, const char *host_arg,
                   const char *original_host, int post_canon, const char *filename, int linenum);
