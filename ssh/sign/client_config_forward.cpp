// Forwarding specifications and ProxyJump values.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ssh/common/checked_alloc.h"
#include "platform/owners/owners.h"
#include "ssh/common/config_values.h"
#include "ssh/common/log.h"
#include "ssh/sign/client_config_internal.h"

namespace {

// Most fields of a forwarding specification.
constexpr int FWD_MAX_FIELDS = 4;

struct fwd_field {
    char *arg;
    bool ispath;
};

// Cuts the next field off *p (in place). A field in square brackets is taken
// whole; a backslash escapes the next character; a field holding '/' is a
// socket path. 0, or -1 at the end of the text or on a malformed field.
int parse_fwd_field(char **p, struct fwd_field *fwd)
{
    char *cp = *p;
    if (*cp == '\0') {
        *p = nullptr;
        return -1;
    }
    bool ispath = false;
    if (*cp == '[') {
        char *ep;
        for (ep = cp + 1; *ep != ']' && *ep != '\0'; ep++)
            if (*ep == '/')
                ispath = true;
        // The closing bracket must end the field.
        if (ep[0] != ']' || (ep[1] != ':' && ep[1] != '\0'))
            return -1;
        *ep++ = '\0';
        if (*ep != '\0')
            *ep++ = '\0';
        fwd->arg = cp + 1;
        fwd->ispath = ispath;
        *p = ep;
        return 0;
    }
    // The field ends at the first unescaped ':' (cut off) or the end.
    for (cp = *p; *cp != '\0'; cp++) {
        if (*cp == '\\') {
            memmove(cp, cp + 1, strlen(cp + 1) + 1);
            if (*cp == '\0')
                return -1;
        } else if (*cp == '/') {
            ispath = true;
        } else if (*cp == ':') {
            *cp++ = '\0';
            break;
        }
    }
    fwd->arg = *p;
    fwd->ispath = ispath;
    *p = cp;
    return 0;
}

void add_forward(struct Forward **list, int *count, struct Forward *fwd, bool local)
{
    for (int i = 0; i < *count; i++) {
        if (forward_equals(fwd, &(*list)[i])) {
            free_forward(fwd);
            return;
        }
    }
    if (local && fwd->listen_path == nullptr && !bind_permitted(fwd->listen_port, getuid())) {
        free_forward(fwd);
        fatal("Privileged ports can only be forwarded by root.");
    }
    *list = static_cast<struct Forward *>(xrecallocarray(*list, (size_t)*count, (size_t)*count + 1, sizeof(**list)));
    (*list)[(*count)++] = *fwd;
}

// One jump host: an "ssh" URI or [user@]host[:port].
int parse_jump_host(const char *s, char **user, char **host, int *port)
{
    if (strncmp(s, "ssh://", 6) == 0)
        return parse_uri("ssh", s, user, host, port, nullptr) == 0 ? 0 : -1;
    return parse_user_host_port(s, user, host, port);
}

} // namespace

void free_forward(struct Forward *fwd)
{
    free(fwd->listen_host);
    free(fwd->listen_path);
    free(fwd->connect_host);
    free(fwd->connect_path);
    memset(fwd, 0, sizeof(*fwd));
}

int parse_forward(struct Forward *fwd, const char *fwdspec, int dynamicfwd, int remotefwd)
{
    memset(fwd, 0, sizeof(*fwd));
    struct fwd_field fields[FWD_MAX_FIELDS] = {};
    malloc_owner<char> copy(xstrdup(fwdspec));
    char *cp = copy.get();
    while (isspace((unsigned char)*cp))
        cp++;
    int i;
    for (i = 0; i < FWD_MAX_FIELDS; i++)
        if (parse_fwd_field(&cp, &fields[i]) != 0)
            break;
    // Nothing may follow the last field.
    if (cp != nullptr && *cp != '\0')
        i = 0;

    switch (i) {
    case 1:
        if (fields[0].ispath) {
            fwd->listen_path = xstrdup(fields[0].arg);
            fwd->listen_port = PORT_STREAMLOCAL;
        } else {
            fwd->listen_port = a2port(fields[0].arg);
        }
        fwd->connect_host = xstrdup("socks");
        break;
    case 2:
        if (fields[0].ispath && fields[1].ispath) {
            fwd->listen_path = xstrdup(fields[0].arg);
            fwd->listen_port = PORT_STREAMLOCAL;
            fwd->connect_path = xstrdup(fields[1].arg);
            fwd->connect_port = PORT_STREAMLOCAL;
        } else if (fields[1].ispath) {
            fwd->listen_port = a2port(fields[0].arg);
            fwd->connect_path = xstrdup(fields[1].arg);
            fwd->connect_port = PORT_STREAMLOCAL;
        } else {
            fwd->listen_host = xstrdup(fields[0].arg);
            fwd->listen_port = a2port(fields[1].arg);
            fwd->connect_host = xstrdup("socks");
        }
        break;
    case 3:
        if (fields[0].ispath) {
            fwd->listen_path = xstrdup(fields[0].arg);
            fwd->listen_port = PORT_STREAMLOCAL;
            fwd->connect_host = xstrdup(fields[1].arg);
            fwd->connect_port = a2port(fields[2].arg);
        } else if (fields[2].ispath) {
            fwd->listen_host = xstrdup(fields[0].arg);
            fwd->listen_port = a2port(fields[1].arg);
            fwd->connect_path = xstrdup(fields[2].arg);
            fwd->connect_port = PORT_STREAMLOCAL;
        } else {
            fwd->listen_port = a2port(fields[0].arg);
            fwd->connect_host = xstrdup(fields[1].arg);
            fwd->connect_port = a2port(fields[2].arg);
        }
        break;
    case 4:
        fwd->listen_host = xstrdup(fields[0].arg);
        fwd->listen_port = a2port(fields[1].arg);
        fwd->connect_host = xstrdup(fields[2].arg);
        fwd->connect_port = a2port(fields[3].arg);
        break;
    default:
        i = 0;
    }
    copy.reset();

    bool ok = i != 0;
    if (dynamicfwd) {
        ok = ok && (i == 1 || i == 2);
    } else {
        if (!(i == 3 || i == 4) && fwd->connect_path == nullptr && fwd->listen_path == nullptr)
            ok = false;
        if (fwd->connect_port <= 0 && fwd->connect_path == nullptr)
            ok = false;
    }
    if ((fwd->listen_port < 0 && fwd->listen_path == nullptr) || (!remotefwd && fwd->listen_port == 0))
        ok = false;
    if (fwd->connect_host != nullptr && strlen(fwd->connect_host) >= FWD_HOST_MAX)
        ok = false;
    if (fwd->connect_path != nullptr && strlen(fwd->connect_path) >= PATH_MAX_SUN)
        ok = false;
    if (fwd->listen_host != nullptr && strlen(fwd->listen_host) >= FWD_HOST_MAX)
        ok = false;
    if (fwd->listen_path != nullptr && strlen(fwd->listen_path) >= PATH_MAX_SUN)
        ok = false;
    if (!ok) {
        free_forward(fwd);
        return 0;
    }
    return i;
}

config_result handle_forward(struct config_line *cl, const config_keyword *kw)
{
    bool local = strcmp(kw->name, "localforward") == 0;
    int remotefwd = strcmp(kw->name, "remoteforward") == 0;
    int dynamicfwd = strcmp(kw->name, "dynamicforward") == 0;

    char *arg = strdelim(&cl->s);
    if (arg == nullptr || *arg == '\0')
        fatal("%.200s line %d: Missing port argument.", cl->filename, cl->linenum);
    char fwdarg[CLIENT_CONFIG_FWD_MAX];
    if (!dynamicfwd) {
        char *arg2 = strdelim(&cl->s);
        if (arg2 == nullptr || *arg2 == '\0') {
            if (remotefwd)
                dynamicfwd = 1;
            else
                fatal("%.200s line %d: Missing target argument.", cl->filename, cl->linenum);
        } else {
            snprintf(fwdarg, sizeof(fwdarg), "%s:%s", arg, arg2);
        }
    }
    if (dynamicfwd)
        snprintf(fwdarg, sizeof(fwdarg), "%s", arg);

    struct Forward fwd;
    if (parse_forward(&fwd, fwdarg, dynamicfwd, remotefwd) == 0)
        fatal("%.200s line %d: Bad forwarding specification.", cl->filename, cl->linenum);
    struct client_options *o = cl->options;
    if (!*cl->activep)
        free_forward(&fwd);
    else if (remotefwd)
        add_forward(&o->remote_forwards, &o->num_remote_forwards, &fwd, false);
    else
        add_forward(&o->local_forwards, &o->num_local_forwards, &fwd, local || dynamicfwd);
    return CONFIG_CHECK_END;
}

int parse_jump(const char *s, struct client_options *o, int active)
{
    active = active && o->proxy_command == nullptr && o->jump_host == nullptr;
    malloc_owner<char> sdup(xstrdup(s));
    malloc_owner<char> user, host;
    int port = -1;
    bool first = true;
    char *cp;
    // Every element is checked, the last one first; it is the one kept.
    do {
        cp = strrchr(sdup.get(), ',');
        if (cp == nullptr)
            cp = sdup.get();
        else
            *cp++ = '\0';
        int r;
        if (first && active) {
            char *u = nullptr, *h = nullptr;
            r = parse_jump_host(cp, &u, &h, &port);
            user.reset(u);
            host.reset(h);
        } else {
            r = parse_jump_host(cp, nullptr, nullptr, nullptr);
        }
        if (r != 0)
            return -1;
        first = false;
    } while (cp != sdup.get());

    if (active) {
        o->jump_user = user.release();
        o->jump_host = host.release();
        o->jump_port = port;
        o->proxy_command = xstrdup("none");
        const char *last = strrchr(s, ',');
        if (last != nullptr && last != s) {
            o->jump_extra = xstrdup(s);
            o->jump_extra[last - s] = '\0';
        }
    }
    return 0;
}

config_result handle_proxyjump(struct config_line *cl, const config_keyword *)
{
    if (cl->s == nullptr)
        fatal("%.200s line %d: Missing argument.", cl->filename, cl->linenum);
    const char *value = cl->s + strspn(cl->s, " \t\r\n=");
    if (parse_jump(value, cl->options, *cl->activep) == -1)
        fatal("%.200s line %d: Invalid ProxyJump \"%s\"", cl->filename, cl->linenum, value);
    return CONFIG_DONE;
}
