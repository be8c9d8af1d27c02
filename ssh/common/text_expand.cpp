// Text and path helpers: percent and tilde expansion, lower-casing and the
// program name.
#include "ssh/common/text_expand.h"

#include <pwd.h>

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "ssh/common/checked_alloc.h"
#include "ssh/common/log.h"
#include "ssh/common/owners.h"
#include "ssh/common/sshbuf.h"

namespace {

// Longest path tilde_expand_filename produces.
constexpr size_t TILDE_PATH_MAX = 4096;

} // namespace

char *percent_expand(const char *string, ...)
{
    struct {
        const char *key;
        const char *repl;
    } keys[PERCENT_EXPAND_MAX_KEYS];
    unsigned num_keys = 0;
    va_list ap;
    va_start(ap, string);
    for (;;) {
        const char *key = va_arg(ap, const char *);
        if (key == nullptr)
            break;
        if (num_keys >= PERCENT_EXPAND_MAX_KEYS) {
            va_end(ap);
            fatal("percent_expand: too many keys");
        }
        const char *repl = va_arg(ap, const char *);
        if (repl == nullptr) {
            va_end(ap);
            fatal("percent_expand: NULL replacement for token %s", key);
        }
        keys[num_keys].key = key;
        keys[num_keys].repl = repl;
        num_keys++;
    }
    va_end(ap);

    sshbuf_owner owned(sshbuf_new());
    struct sshbuf *buf = owned.get();
    if (buf == nullptr)
        fatal("percent_expand: sshbuf_new failed");
    int r = 0;
    for (const char *p = string; *p != '\0' && r == 0; p++) {
        if (*p != '%') {
            r = sshbuf_put_u8(buf, (uint8_t)*p);
            continue;
        }
        p++;
        if (*p == '%') {
            r = sshbuf_put_u8(buf, '%');
            continue;
        }
        if (*p == '\0')
            fatal("percent_expand: invalid format");
        unsigned i;
        for (i = 0; i < num_keys; i++) {
            if (keys[i].key[0] == *p && keys[i].key[1] == '\0') {
                r = sshbuf_put(buf, keys[i].repl, strlen(keys[i].repl));
                break;
            }
        }
        if (i >= num_keys)
            fatal("percent_expand: unknown key %%%c", *p);
    }
    if (r != 0)
        fatal("percent_expand: buffer error: %s", ssh_err(r));
    char *ret = sshbuf_dup_string(buf);
    if (ret == nullptr)
        fatal("percent_expand: sshbuf_dup_string failed");
    return ret;
}

char *tilde_expand_filename(const char *filename, uid_t uid)
{
    if (*filename != '~')
        return xstrdup(filename);
    const char *rest = filename + 1;
    const char *slash = strchr(rest, '/');
    size_t ulen = slash != nullptr ? (size_t)(slash - rest) : strlen(rest);
    struct passwd *pw;
    if (ulen == 0) {
        if ((pw = getpwuid(uid)) == nullptr)
            fatal("tilde_expand_filename: No such uid %ld", (long)uid);
    } else {
        char user[256];
        if (ulen >= sizeof(user))
            fatal("tilde_expand_filename: ~username too long");
        memcpy(user, rest, ulen);
        user[ulen] = '\0';
        if ((pw = getpwnam(user)) == nullptr)
            fatal("tilde_expand_filename: No such user %s", user);
    }
    // Join the home directory and what follows the user part with one '/'.
    const char *tail = slash != nullptr ? slash + 1 : "";
    const char *home = pw->pw_dir != nullptr ? pw->pw_dir : "";
    size_t hlen = strlen(home);
    int sep = hlen == 0 || home[hlen - 1] != '/';
    char *ret;
    if (slash == nullptr)
        xasprintf(&ret, "%s", home);
    else
        xasprintf(&ret, "%s%s%s", home, sep ? "/" : "", tail);
    if (strlen(ret) >= TILDE_PATH_MAX)
        fatal("tilde_expand_filename: Path too long");
    return ret;
}

void lowercase(char *s)
{
    for (; *s != '\0'; s++)
        *s = (char)tolower((unsigned char)*s);
}

char *ssh_get_progname(const char *argv0)
{
    if (argv0 == nullptr || *argv0 == '\0')
        return xstrdup("unknown");
    const char *p = strrchr(argv0, '/');
    p = p == nullptr ? argv0 : p + 1;
    return xstrdup(*p == '\0' ? argv0 : p);
}
