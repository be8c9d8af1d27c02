// SSH client configuration reader: the options record, the file and line
// readers and the defaults.
//
// Every client keyword is known and checked. A value is stored only while
// the current Host/Match block is active and, for most options, only while
// the option is still unset, so the first value read wins.
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <cstddef>

#include "ssh/common/config_values.h"

// List limits.
inline constexpr int SSH_MAX_IDENTITY_FILES = 100;
inline constexpr int SSH_MAX_CERTIFICATE_FILES = 100;
inline constexpr int SSH_MAX_HOSTS_FILES = 32;
inline constexpr int MAX_SEND_ENV = 256;
inline constexpr int MAX_CANON_DOMAINS = 32;

// Deepest nesting of Include files (the top-level file is depth 0).
inline constexpr int CLIENT_CONFIG_MAX_DEPTH = 16;
// Size of the line buffer: a line (with its newline) filling it is fatal.
inline constexpr int CLIENT_CONFIG_LINE_MAX = 4096;
// Size of the text a forwarding's two words are joined into.
inline constexpr int CLIENT_CONFIG_FWD_MAX = 256;

// Reader flags.
inline constexpr int SSHCONF_CHECKPERM = 1;   // check the owner and mode of the file
inline constexpr int SSHCONF_USERCONF = 2;    // a user's own file
inline constexpr int SSHCONF_POSTCANON = 4;   // the host name was already canonicalised
inline constexpr int SSHCONF_NEVERMATCH = 8;  // parse only: no Host or Match becomes active
// With SSHCONF_CHECKPERM, only root's files pass, not the caller's own: for
// a set-user-id reader, whose caller is not to be trusted.
inline constexpr int SSHCONF_ROOT_OWNED = 16;

// Values of the choice keywords and special settings.
inline constexpr int SSH_ESCAPECHAR_NONE = -2;
inline constexpr int SSH_UPDATE_HOSTKEYS_NO = 0;
inline constexpr int SSH_UPDATE_HOSTKEYS_YES = 1;
inline constexpr int SSH_UPDATE_HOSTKEYS_ASK = 2;
inline constexpr int SSH_STRICT_HOSTKEY_OFF = 0;
inline constexpr int SSH_STRICT_HOSTKEY_NEW = 1;
inline constexpr int SSH_STRICT_HOSTKEY_YES = 2;
inline constexpr int SSH_STRICT_HOSTKEY_ASK = 3;
inline constexpr int SSHCTL_MASTER_NO = 0;
inline constexpr int SSHCTL_MASTER_YES = 1;
inline constexpr int SSHCTL_MASTER_AUTO = 2;
inline constexpr int SSHCTL_MASTER_ASK = 3;
inline constexpr int SSHCTL_MASTER_AUTO_ASK = 4;
inline constexpr int SSH_TUNMODE_NO = 0;
inline constexpr int SSH_TUNMODE_POINTOPOINT = 1;
inline constexpr int SSH_TUNMODE_ETHERNET = 2;
inline constexpr int REQUEST_TTY_AUTO = 0;
inline constexpr int REQUEST_TTY_NO = 1;
inline constexpr int REQUEST_TTY_YES = 2;
inline constexpr int REQUEST_TTY_FORCE = 3;
inline constexpr int SSH_CANONICALISE_NO = 0;
inline constexpr int SSH_CANONICALISE_YES = 1;
inline constexpr int SSH_CANONICALISE_ALWAYS = 2;
// Listen or connect port of a forwarding that uses a socket path.
inline constexpr int PORT_STREAMLOCAL = -2;
// Longest socket path + 1 (the size of a BSD sun_path).
inline constexpr size_t PATH_MAX_SUN = 104;
// Longest host name in a forwarding + 1.
inline constexpr size_t FWD_HOST_MAX = 1025;

// One CanonicalizePermittedCNAMEs rule.
struct allowed_cname {
    char *source_list;
    char *target_list;
};

// Options of the forwardings.
struct fwd_options {
    int gateway_ports;
    mode_t streamlocal_bind_mask;  // (mode_t)-1 while unset
    int streamlocal_bind_unlink;
};

struct client_options {
    int forward_agent;
    int forward_x11;
    int forward_x11_timeout;
    int forward_x11_trusted;
    int exit_on_forward_failure;
    char *xauth_location;
    struct fwd_options fwd_opts;
    int use_privileged_port;
    int pubkey_authentication;
    int hostbased_authentication;
    int challenge_response_authentication;
    int kbd_interactive_authentication;
    char *kbd_interactive_devices;
    int password_authentication;
    int batch_mode;
    int check_host_ip;
    int strict_host_key_checking;
    int compression;
    int tcp_keep_alive;
    int ip_qos_interactive;
    int ip_qos_bulk;
    int log_facility;
    int log_level;
    int port;
    int address_family;
    int connection_attempts;
    int connection_timeout;
    int number_of_password_prompts;
    char *ciphers;
    char *macs;
    char *hostkeyalgorithms;
    char *kex_algorithms;
    char *hostname;
    char *host_key_alias;
    char *proxy_command;
    char *user;
    int escape_char;

    unsigned num_system_hostfiles;
    char *system_hostfiles[SSH_MAX_HOSTS_FILES];
    unsigned num_user_hostfiles;
    char *user_hostfiles[SSH_MAX_HOSTS_FILES];
    char *preferred_authentications;
    char *bind_address;
    char *bind_interface;
    char *pkcs11_provider;
    int verify_host_key_dns;

    int num_identity_files;
    char *identity_files[SSH_MAX_IDENTITY_FILES];
    int identity_file_userprovided[SSH_MAX_IDENTITY_FILES];
    int num_certificate_files;
    char *certificate_files[SSH_MAX_CERTIFICATE_FILES];
    int certificate_file_userprovided[SSH_MAX_CERTIFICATE_FILES];

    int add_keys_to_agent;
    char *identity_agent;

    int num_local_forwards;
    struct Forward *local_forwards;
    int num_remote_forwards;
    struct Forward *remote_forwards;
    int clear_forwardings;

    int permit_local_command;
    char *local_command;
    char *remote_command;
    int enable_hostsigner;
    int no_host_authentication_for_localhost;
    int identities_only;
    int server_alive_interval;
    int server_alive_count_max;

    int num_send_env;
    char *send_env[MAX_SEND_ENV];

    char *control_path;
    int control_master;
    int control_persist;
    int control_persist_timeout;
    int hash_known_hosts;
    int tun_open;
    int tun_local;
    int tun_remote;
    int visual_host_key;
    int request_tty;
    int proxy_use_fdpass;

    int num_canonical_domains;
    char *canonical_domains[MAX_CANON_DOMAINS];
    int canonicalize_hostname;
    int canonicalize_max_dots;
    int canonicalize_fallback_local;
    int num_permitted_cnames;
    struct allowed_cname permitted_cnames[MAX_CANON_DOMAINS];

    char *revoked_host_keys;
    int fingerprint_hash;
    int update_hostkeys;
    char *hostbased_key_types;
    char *pubkey_key_types;
    char *ignored_unknown;

    char *jump_user;
    char *jump_host;
    int jump_port;
    char *jump_extra;

    char *version_addendum;
    long long rekey_limit;
    int rekey_interval;
};

// Puts every option in the unset state.
void init_client_options(struct client_options *options);
// Gives every unset option its default and merges the algorithm lists with
// the built-in defaults.
void fill_default_options(struct client_options *options);
// Releases everything the record owns (it is left unset).
void free_client_options(struct client_options *options);

// Reads one file with the active state starting as active at depth 0.
// Returns 1 if the file was read, 0 if it could not be opened (errno tells
// why). A bad line is counted and ends the process after the whole file;
// a malformed value ends it at once.
int load_config_file(const char *filename, struct passwd *pw, const char *host, const char *original_host,
                     struct client_options *options, int flags);
int load_config_file_depth(const char *filename, struct passwd *pw, const char *host, const char *original_host,
                           struct client_options *options, int flags, int *activep, int depth);
// One line (modified in place): 0 if accepted, -1 if bad.
int process_config_line_depth(struct client_options *options, struct passwd *pw, const char *host,
                              const char *original_host, char *line, const char *filename, int linenum,
                              int *activep, int flags, int depth);

// Appends to the identity or certificate files: dir (or nullptr) prefixed
// to filename. Duplicates (same path, same user mark) are dropped.
void add_identity_file(struct client_options *options, const char *dir, const char *filename, int userprovided);
void add_certificate_file(struct client_options *options, const char *path, int userprovided);
