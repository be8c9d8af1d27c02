// Configuration values: splitting a line into words and parsing numbers,
// times, sizes, tunnel devices, IP QoS names, domains, ports, URIs and
// port forwardings.
#pragma once

#include <sys/types.h>

// Token splitter of configuration lines: returns the next word of *s and
// moves *s past it and the separators. Words are separated by blanks and at
// most one '='; a word in double quotes may hold blanks. *s becomes nullptr
// after the last word; a word may be empty (at the end of a line that ends
// in separators). An unterminated quote returns nullptr.
char *strdelim(char **s);
// The same, splitting on blanks only.
char *strdelimw(char **s);
// Parses a decimal integer 0..INT_MAX into *val. Returns nullptr, or the
// error text: "missing", "invalid", "too small", "too large".
const char *atoi_err(const char *nptr, int *val);
// Time interval: a number with an optional unit (s, m, h, d, w, either
// case), repeated ("1h30m"). Seconds, or -1 for bad or too large values.
long convtime(const char *s);
// Size with an optional fraction and a unit B, K, M, G, T, P, E (powers of
// 1024, either case): "1.5K" is 1536. 0, or -1 with errno EINVAL or ERANGE.
int scan_scaled(const char *scaled, long long *result);

// Tunnel device numbers: 0..SSH_TUNID_MAX, or "any".
inline constexpr int SSH_TUNID_ANY = 0x7fffffff;
inline constexpr int SSH_TUNID_ERR = SSH_TUNID_ANY - 1;
inline constexpr int SSH_TUNID_MAX = SSH_TUNID_ANY - 2;
// "local[:remote]"; without a remote part, *remote is SSH_TUNID_ANY.
// Returns the local number, or SSH_TUNID_ERR.
int a2tun(const char *s, int *remote);
// IP type-of-service / DSCP value of a name (af11..af43, cs0..cs7, ef, le,
// lowdelay, throughput, reliability, case ignored), "none" (INT_MAX), or a
// number 0..255; -1 if invalid.
int parse_ipqos(const char *cp);
const char *iptos2str(int iptos);
// 1 if name is a valid domain name (letters, digits, '-', '_', '.'; no
// leading '.' or '-', no empty label, at most 255 characters), else 0 with
// *errstr set to a message. With makelower the name is lower-cased in place.
int valid_domain(char *name, int makelower, const char **errstr);
// Port number 0..65535 of a number or a TCP service name, or -1.
int a2port(const char *s);
// Parses "scheme://[user@]host[:port][/path]". 0 on success (outputs are new
// text or nullptr, port -1 if absent), -1 if invalid or of another scheme.
// A path is accepted only if pathp is given.
int parse_uri(const char *scheme, const char *uri, char **userp, char **hostp, int *portp, char **pathp);
// Parses "[user@]host[:port]" (host may be "[v6 address]"). 0 or -1.
int parse_user_host_port(const char *s, char **userp, char **hostp, int *portp);

// One port forwarding: a listen side and a target, each an address and
// port or a socket path.
struct Forward {
    char *listen_host;
    int listen_port;
    char *listen_path;
    char *connect_host;
    int connect_port;
    char *connect_path;
};
// 1 if both forwardings have equal fields.
int forward_equals(const struct Forward *a, const struct Forward *b);
// 1 if a user may listen on the port (ports below 1024 need root).
int bind_permitted(int port, uid_t uid);
