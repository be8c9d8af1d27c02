// Configuration values: word splitting and parsers of numbers, times,
// sizes, tunnel devices, IP QoS names, domains, ports, URIs and forwarding
// comparisons.
#include "ssh/common/config_values.h"

#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/owners/owners.h"
#include "ssh/common/checked_alloc.h"

namespace {

// Longest host name accepted by the URI and host:port parsers.
constexpr size_t HOST_NAME_MAX_LEN = 1024;
// Ports below this need root to listen on.
constexpr int PRIVILEGED_PORT_LIMIT = 1024;

// Parses an unsigned decimal number in [0, max]; nullptr or error text.
const char *parse_decimal(const char *s, long long max, long long *out)
{
    if (s == nullptr || *s == '\0')
        return "missing";
    const char *p = s;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    if (!isdigit((unsigned char)*p))
        return "invalid";
    long long v = 0;
    for (; isdigit((unsigned char)*p); p++) {
        if (v > (LLONG_MAX - 9) / 10) {
            v = LLONG_MAX;
            continue;
        }
        v = v * 10 + (*p - '0');
    }
    if (*p != '\0')
        return "invalid";
    if (negative && v != 0)
        return "too small";
    if (v > max)
        return "too large";
    *out = v;
    return nullptr;
}

// Blanks that separate the words of a line.
const char WHITESPACE[] = " \t\r\n";

// Cuts the next word off *s (see strdelim); split_equals also ends a word
// at one '='.
char *strdelim_internal(char **s, int split_equals)
{
    if (s == nullptr || *s == nullptr)
        return nullptr;
    char *word = *s;
    const char *stops = split_equals ? " \t\r\n\"=" : " \t\r\n\"";
    char *p = strpbrk(word, stops);
    if (p == nullptr) {  // the last word
        *s = nullptr;
        return word;
    }
    if (*p == '"') {
        // A quoted word: drop the opening quote, end at the closing one.
        memmove(p, p + 1, strlen(p + 1) + 1);
        char *close = strchr(p, '"');
        if (close == nullptr)
            return nullptr;
        *close = '\0';
        *s = close + 1 + strspn(close + 1, WHITESPACE);
        return word;
    }
    int had_equals = *p == '=';
    *p++ = '\0';
    p += strspn(p, WHITESPACE);
    if (split_equals && !had_equals && *p == '=') {
        p++;
        p += strspn(p, WHITESPACE);
    }
    *s = p;
    return word;
}

} // namespace

char *strdelim(char **s) { return strdelim_internal(s, 1); }
char *strdelimw(char **s) { return strdelim_internal(s, 0); }

const char *atoi_err(const char *nptr, int *val)
{
    long long v;
    const char *err = parse_decimal(nptr, INT_MAX, &v);
    if (err == nullptr && val != nullptr)
        *val = (int)v;
    return err;
}

long convtime(const char *s)
{
    if (s == nullptr || *s == '\0')
        return -1;
    long long total = 0;
    const char *p = s;
    while (*p != '\0') {
        if (!isdigit((unsigned char)*p))
            return -1;
        long long n = 0;
        for (; isdigit((unsigned char)*p); p++) {
            n = n * 10 + (*p - '0');
            if (n > INT_MAX)
                return -1;
        }
        long long mult = 1;
        switch (*p) {
        case '\0': break;
        case 's': case 'S': p++; break;
        case 'm': case 'M': mult = 60; p++; break;
        case 'h': case 'H': mult = 60 * 60; p++; break;
        case 'd': case 'D': mult = 24 * 60 * 60; p++; break;
        case 'w': case 'W': mult = 7 * 24 * 60 * 60; p++; break;
        default: return -1;
        }
        if (n > (INT_MAX - total) / mult)
            return -1;
        total += n * mult;
    }
    return (long)total;
}

int scan_scaled(const char *scaled, long long *result)
{
    if (scaled == nullptr || result == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const char *p = scaled;
    while (isspace((unsigned char)*p))
        p++;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    if (!isdigit((unsigned char)*p) && !(*p == '.' && isdigit((unsigned char)p[1]))) {
        errno = EINVAL;
        return -1;
    }
    long long whole = 0;
    for (; isdigit((unsigned char)*p); p++) {
        if (whole > (LLONG_MAX - 9) / 10) {
            errno = ERANGE;
            return -1;
        }
        whole = whole * 10 + (*p - '0');
    }
    // Up to 18 fraction digits kept as numerator / 10^digits.
    long long frac = 0, frac_div = 1;
    if (*p == '.') {
        p++;
        for (; isdigit((unsigned char)*p); p++) {
            if (frac_div <= LLONG_MAX / 100) {
                frac = frac * 10 + (*p - '0');
                frac_div *= 10;
            }
        }
    }
    int shift = 0;
    if (*p != '\0') {
        static const char units[] = "BKMGTPE";
        const char *u = strchr(units, toupper((unsigned char)*p));
        if (u == nullptr || p[1] != '\0') {
            errno = EINVAL;
            return -1;
        }
        shift = (int)(u - units) * 10;
    }
    // whole << shift + frac * 2^shift / frac_div, with overflow checks.
    if (shift > 0 && whole > (LLONG_MAX >> shift)) {
        errno = ERANGE;
        return -1;
    }
    long long value = whole << shift;
    if (frac != 0 && shift > 0) {
        __int128 part = (__int128)frac * ((__int128)1 << shift) / frac_div;
        if (part > LLONG_MAX - value) {
            errno = ERANGE;
            return -1;
        }
        value += (long long)part;
    }
    *result = negative ? -value : value;
    return 0;
}

int a2tun(const char *s, int *remote)
{
    if (s == nullptr)
        return SSH_TUNID_ERR;
    auto parse_one = [](const char *t, size_t len) -> int {
        if (len == 3 && strncmp(t, "any", 3) == 0)
            return SSH_TUNID_ANY;
        char buf[16];
        if (len == 0 || len >= sizeof(buf))
            return SSH_TUNID_ERR;
        memcpy(buf, t, len);
        buf[len] = '\0';
        long long v;
        if (parse_decimal(buf, SSH_TUNID_MAX, &v) != nullptr || buf[0] == '-' || buf[0] == '+')
            return SSH_TUNID_ERR;
        return (int)v;
    };
    const char *colon = strchr(s, ':');
    if (remote != nullptr && colon != nullptr) {
        int local = parse_one(s, (size_t)(colon - s));
        int rem = parse_one(colon + 1, strlen(colon + 1));
        if (local == SSH_TUNID_ERR || rem == SSH_TUNID_ERR)
            return SSH_TUNID_ERR;
        *remote = rem;
        return local;
    }
    if (colon != nullptr)
        return SSH_TUNID_ERR;
    int local = parse_one(s, strlen(s));
    if (remote != nullptr && local != SSH_TUNID_ERR)
        *remote = SSH_TUNID_ANY;
    return local;
}

namespace {

// DSCP and type-of-service names with their byte values.
const struct {
    const char *name;
    int value;
} ipqos[] = {
    {"none", INT_MAX}, {"af11", 0x28}, {"af12", 0x30}, {"af13", 0x38}, {"af21", 0x48}, {"af22", 0x50},
    {"af23", 0x58},    {"af31", 0x68}, {"af32", 0x70}, {"af33", 0x78}, {"af41", 0x88}, {"af42", 0x90},
    {"af43", 0x98},    {"cs0", 0x00},  {"cs1", 0x20},  {"cs2", 0x40},  {"cs3", 0x60},  {"cs4", 0x80},
    {"cs5", 0xa0},     {"cs6", 0xc0},  {"cs7", 0xe0},  {"ef", 0xb8},   {"le", 0x04},   {"lowdelay", 0x10},
    {"throughput", 0x08}, {"reliability", 0x04},
};

} // namespace

int parse_ipqos(const char *cp)
{
    if (cp == nullptr || *cp == '\0')
        return -1;
    for (const auto &q : ipqos)
        if (strcasecmp(cp, q.name) == 0)
            return q.value;
    // A number in any C base (0x.., 0.., decimal) from 0 to 255.
    char *end;
    errno = 0;
    long v = strtol(cp, &end, 0);
    if (errno != 0 || *end != '\0' || end == cp || v < 0 || v > 255 || !isdigit((unsigned char)*cp))
        return -1;
    return (int)v;
}

const char *iptos2str(int iptos)
{
    static char num[8];
    for (const auto &q : ipqos)
        if (q.value == iptos)
            return q.name;
    snprintf(num, sizeof(num), "0x%02x", iptos & 0xff);
    return num;
}

namespace {

// What makes a non-empty name an invalid domain name, or nullptr.
const char *domain_fault(const char *name, size_t len)
{
    if (len > 255)
        return "too long";
    if (!isalnum((unsigned char)name[0]) && name[0] != '_')
        return "starts with invalid character";
    for (size_t i = 0; i < len; i++) {
        unsigned char c = (unsigned char)name[i];
        if (!isalnum(c) && c != '-' && c != '_' && c != '.')
            return "contains invalid characters";
        if (c == '.' && i + 1 < len && (name[i + 1] == '.' || name[i + 1] == '-'))
            return "contains consecutive separators";
    }
    return nullptr;
}

} // namespace

int valid_domain(char *name, int makelower, const char **errstr)
{
    static char msg[256];
    size_t len = name == nullptr ? 0 : strlen(name);
    if (len == 0) {
        if (errstr != nullptr)
            *errstr = "empty domain name";
        return 0;
    }
    if (const char *fault = domain_fault(name, len)) {
        snprintf(msg, sizeof(msg), "domain name \"%.100s\" %s", name, fault);
        if (errstr != nullptr)
            *errstr = msg;
        return 0;
    }
    if (makelower)
        for (size_t i = 0; i < len; i++)
            name[i] = (char)tolower((unsigned char)name[i]);
    return 1;
}

int a2port(const char *s)
{
    long long v;
    if (s == nullptr || *s == '\0')
        return -1;
    if (isdigit((unsigned char)*s))
        return parse_decimal(s, 65535, &v) == nullptr ? (int)v : -1;
    struct servent *se = getservbyname(s, "tcp");
    return se != nullptr ? ntohs(se->s_port) : -1;
}

namespace {

// The first len bytes of s as new text.
malloc_owner<char> text_of(const char *s, size_t len)
{
    malloc_owner<char> text(static_cast<char *>(xmalloc(len + 1)));
    memcpy(text.get(), s, len);
    text.get()[len] = '\0';
    return text;
}

// Splits "host[:port]" or "[v6]:port" at its end; host copied out.
int split_host_port(const char *s, malloc_owner<char> *hostp, int *portp)
{
    const char *host = s, *hend, *port = nullptr;
    if (*s == '[') {
        const char *close = strchr(s, ']');
        if (close == nullptr || close == s + 1)
            return -1;
        host = s + 1;
        hend = close;
        if (close[1] == ':')
            port = close + 2;
        else if (close[1] != '\0')
            return -1;
    } else {
        const char *colon = strchr(s, ':');
        hend = colon != nullptr ? colon : s + strlen(s);
        if (colon != nullptr)
            port = colon + 1;
    }
    size_t hlen = (size_t)(hend - host);
    if (hlen == 0 || hlen > HOST_NAME_MAX_LEN)
        return -1;
    int p = -1;
    if (port != nullptr && ((p = a2port(port)) <= 0))
        return -1;
    *hostp = text_of(host, hlen);
    *portp = p;
    return 0;
}

// Decodes %XX escapes of a URI part; empty on a bad escape.
malloc_owner<char> urldecode(const char *s, size_t len)
{
    malloc_owner<char> out(static_cast<char *>(xmalloc(len + 1)));
    size_t o = 0;
    for (size_t i = 0; i < len; i++) {
        if (s[i] == '%') {
            if (i + 2 >= len || !isxdigit((unsigned char)s[i + 1]) || !isxdigit((unsigned char)s[i + 2]))
                return nullptr;
            char hex[3] = {s[i + 1], s[i + 2], '\0'};
            int c = (int)strtol(hex, nullptr, 16);
            if (c == 0)
                return nullptr;
            out.get()[o++] = (char)c;
            i += 2;
        } else {
            out.get()[o++] = s[i];
        }
    }
    out.get()[o] = '\0';
    return out;
}

// Hands the parsed parts to the caller's outputs that were asked for.
void hand_out(malloc_owner<char> *part, char **outp)
{
    if (outp != nullptr)
        *outp = part->release();
}

} // namespace

int parse_uri(const char *scheme, const char *uri, char **userp, char **hostp, int *portp, char **pathp)
{
    if (userp != nullptr)
        *userp = nullptr;
    if (hostp != nullptr)
        *hostp = nullptr;
    if (portp != nullptr)
        *portp = -1;
    if (pathp != nullptr)
        *pathp = nullptr;
    size_t slen = strlen(scheme);
    if (strncmp(uri, scheme, slen) != 0 || strncmp(uri + slen, "://", 3) != 0)
        return -1;
    const char *p = uri + slen + 3;
    const char *path = strchr(p, '/');
    size_t authlen = path != nullptr ? (size_t)(path - p) : strlen(p);
    // The user part ends at the last '@' of the authority.
    const char *at = nullptr;
    for (size_t i = 0; i < authlen; i++)
        if (p[i] == '@')
            at = p + i;
    malloc_owner<char> user;
    if (at != nullptr) {
        // Connection parameters after ';' are not supported.
        if (memchr(p, ';', (size_t)(at - p)) != nullptr || at == p || !(user = urldecode(p, (size_t)(at - p))))
            return -1;
        authlen -= (size_t)(at + 1 - p);
        p = at + 1;
    }
    malloc_owner<char> host;
    int port = -1;
    if (split_host_port(text_of(p, authlen).get(), &host, &port) != 0)
        return -1;
    malloc_owner<char> pathcopy;
    if (path != nullptr && path[1] != '\0' && (pathp == nullptr || !(pathcopy = urldecode(path + 1, strlen(path + 1)))))
        return -1;
    hand_out(&user, userp);
    hand_out(&host, hostp);
    hand_out(&pathcopy, pathp);
    if (portp != nullptr)
        *portp = port;
    return 0;
}

int parse_user_host_port(const char *s, char **userp, char **hostp, int *portp)
{
    if (userp != nullptr)
        *userp = nullptr;
    if (hostp != nullptr)
        *hostp = nullptr;
    if (portp != nullptr)
        *portp = -1;
    if (s == nullptr)
        return -1;
    const char *at = strrchr(s, '@');
    malloc_owner<char> user;
    if (at != nullptr) {
        if (at == s)
            return -1;
        user = text_of(s, (size_t)(at - s));
        s = at + 1;
    }
    malloc_owner<char> host;
    int port = -1;
    if (split_host_port(s, &host, &port) != 0)
        return -1;
    hand_out(&user, userp);
    hand_out(&host, hostp);
    if (portp != nullptr)
        *portp = port;
    return 0;
}

namespace {

int strcmp_maybe_null(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return a == b ? 0 : 1;
    return strcmp(a, b);
}

} // namespace

int forward_equals(const struct Forward *a, const struct Forward *b)
{
    return strcmp_maybe_null(a->listen_host, b->listen_host) == 0 && a->listen_port == b->listen_port &&
           strcmp_maybe_null(a->listen_path, b->listen_path) == 0 &&
           strcmp_maybe_null(a->connect_host, b->connect_host) == 0 && a->connect_port == b->connect_port &&
           strcmp_maybe_null(a->connect_path, b->connect_path) == 0;
}

int bind_permitted(int port, uid_t uid)
{
    return !(port > 0 && port < PRIVILEGED_PORT_LIMIT && uid != 0);
}
