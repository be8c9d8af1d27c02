// Keywords whose values have rules of their own.
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ssh/common/checked_alloc.h"
#include "ssh/common/config_values.h"
#include "ssh/common/digest.h"
#include "ssh/common/log.h"
#include "ssh/common/text_expand.h"
#include "ssh/sign/client_config_internal.h"

namespace {

// Smallest rekey limit other than 0 (the default), in bytes.
constexpr long long REKEY_LIMIT_MIN = 16;

char *next_word(struct config_line *cl)
{
    return strdelim(&cl->s);
}

bool missing(const char *arg)
{
    return arg == nullptr || *arg == '\0';
}

} // namespace

config_result handle_proxycommand(struct config_line *cl, const config_keyword *)
{
    struct client_options *o = cl->options;
    if (cl->s == nullptr)
        fatal("%.200s line %d: Missing argument.", cl->filename, cl->linenum);
    size_t len = strspn(cl->s, " \t\r\n=");
    // A ProxyJump already set wins over any ProxyCommand.
    if (*cl->activep && o->proxy_command == nullptr && o->jump_host == nullptr)
        o->proxy_command = xstrdup(cl->s + len);
    return CONFIG_DONE;
}

config_result handle_versionaddendum(struct config_line *cl, const config_keyword *)
{
    struct client_options *o = cl->options;
    if (cl->s == nullptr)
        fatal("%.200s line %d: Missing argument.", cl->filename, cl->linenum);
    const char *value = cl->s + strspn(cl->s, " \t\r\n=");
    if (strchr(value, '\r') != nullptr)
        fatal("%.200s line %d: Invalid argument", cl->filename, cl->linenum);
    if (*cl->activep && o->version_addendum == nullptr)
        o->version_addendum = xstrdup(strcasecmp(value, "none") == 0 ? "" : value);
    return CONFIG_DONE;
}

config_result handle_identityfile(struct config_line *cl, const config_keyword *)
{
    char *arg = next_word(cl);
    if (missing(arg))
        fatal("%.200s line %d: Missing argument.", cl->filename, cl->linenum);
    if (*cl->activep) {
        if (cl->options->num_identity_files >= SSH_MAX_IDENTITY_FILES)
            fatal("%.200s line %d: Too many identity files specified (max %d).", cl->filename, cl->linenum,
                  SSH_MAX_IDENTITY_FILES);
        add_identity_file(cl->options, nullptr, arg, cl->flags & SSHCONF_USERCONF);
    }
    return CONFIG_CHECK_END;
}

config_result handle_certificatefile(struct config_line *cl, const config_keyword *)
{
    char *arg = next_word(cl);
    if (missing(arg))
        fatal("%.200s line %d: Missing argument.", cl->filename, cl->linenum);
    if (*cl->activep) {
        if (cl->options->num_certificate_files >= SSH_MAX_CERTIFICATE_FILES)
            fatal("%.200s line %d: Too many certificate files specified (max %d).", cl->filename, cl->linenum,
                  SSH_MAX_CERTIFICATE_FILES);
        add_certificate_file(cl->options, arg, cl->flags & SSHCONF_USERCONF);
    }
    return CONFIG_CHECK_END;
}

config_result handle_known_hosts(struct config_line *cl, const config_keyword *kw)
{
    struct client_options *o = cl->options;
    bool system = kw->offset == offsetof(struct client_options, system_hostfiles);
    unsigned *count = system ? &o->num_system_hostfiles : &o->num_user_hostfiles;
    char **files = system ? o->system_hostfiles : o->user_hostfiles;
    if (*cl->activep && *count == 0) {
        char *arg;
        while ((arg = next_word(cl)) != nullptr && *arg != '\0') {
            if (*count >= SSH_MAX_HOSTS_FILES)
                fatal("%s line %d: too many authorized keys files.", cl->filename, cl->linenum);
            files[(*count)++] = xstrdup(arg);
        }
    }
    return CONFIG_DONE;
}

config_result handle_escapechar(struct config_line *cl, const config_keyword *)
{
    char *arg = next_word(cl);
    int value;
    if (arg != nullptr && strcmp(arg, "none") == 0)
        value = SSH_ESCAPECHAR_NONE;
    else if (arg != nullptr && arg[0] != '\0' && arg[1] == '\0')
        value = (unsigned char)arg[0];
    else if (arg != nullptr && arg[0] == '^' && arg[1] != '\0' && arg[2] == '\0' &&
             (unsigned char)arg[1] >= 0x40 && (unsigned char)arg[1] <= 0x7f)
        value = (unsigned char)arg[1] & 0x1f;
    else
        fatal("%.200s line %d: Bad escape character.", cl->filename, cl->linenum);
    if (*cl->activep && cl->options->escape_char == -1)
        cl->options->escape_char = value;
    return CONFIG_CHECK_END;
}

config_result handle_syslogfacility(struct config_line *cl, const config_keyword *)
{
    char *arg = next_word(cl);
    int value = log_facility_number(arg);
    if (value == SYSLOG_FACILITY_NOT_SET)
        fatal("%.200s line %d: unsupported log facility '%s'", cl->filename, cl->linenum,
              arg != nullptr ? arg : "<NONE>");
    // Taken from the first line that names it, in any block.
    if (cl->options->log_facility == -1)
        cl->options->log_facility = value;
    return CONFIG_CHECK_END;
}

config_result handle_loglevel(struct config_line *cl, const config_keyword *)
{
    char *arg = next_word(cl);
    int value = log_level_number(arg);
    if (value == SYSLOG_LEVEL_NOT_SET)
        fatal("%.200s line %d: unsupported log level '%s'", cl->filename, cl->linenum,
              arg != nullptr ? arg : "<NONE>");
    if (*cl->activep && cl->options->log_level == -1)
        cl->options->log_level = value;
    return CONFIG_CHECK_END;
}

config_result handle_rekeylimit(struct config_line *cl, const config_keyword *)
{
    struct client_options *o = cl->options;
    char *arg = next_word(cl);
    if (missing(arg))
        fatal("%.200s line %d: Missing argument.", cl->filename, cl->linenum);
    long long val64 = 0;
    if (strcmp(arg, "default") != 0) {
        if (scan_scaled(arg, &val64) == -1)
            fatal("%.200s line %d: Bad number '%s': %s", cl->filename, cl->linenum, arg, strerror(errno));
        if (val64 != 0 && val64 < REKEY_LIMIT_MIN)
            fatal("%.200s line %d: RekeyLimit too small", cl->filename, cl->linenum);
    }
    if (*cl->activep && o->rekey_limit == -1)
        o->rekey_limit = val64;
    if (cl->s != nullptr) {
        // An optional rekey interval.
        if (strcmp(cl->s, "none") == 0) {
            (void)next_word(cl);
            return CONFIG_CHECK_END;
        }
        int value = config_parse_time(cl, next_word(cl));
        if (*cl->activep && o->rekey_interval == -1)
            o->rekey_interval = value;
    }
    return CONFIG_CHECK_END;
}

config_result handle_sendenv(struct config_line *cl, const config_keyword *)
{
    struct client_options *o = cl->options;
    char *arg;
    while ((arg = next_word(cl)) != nullptr && *arg != '\0') {
        if (strchr(arg, '=') != nullptr)
            fatal("%s line %d: Invalid environment name.", cl->filename, cl->linenum);
        if (!*cl->activep)
            continue;
        if (o->num_send_env >= MAX_SEND_ENV)
            fatal("%s line %d: too many send env.", cl->filename, cl->linenum);
        o->send_env[o->num_send_env++] = xstrdup(arg);
    }
    return CONFIG_CHECK_END;
}

config_result handle_controlpersist(struct config_line *cl, const config_keyword *)
{
    char *arg = next_word(cl);
    if (missing(arg))
        fatal("%.200s line %d: Missing ControlPersist argument.", cl->filename, cl->linenum);
    int value = 0;
    long timeout = 0;
    if (strcmp(arg, "no") == 0 || strcmp(arg, "false") == 0)
        value = 0;
    else if (strcmp(arg, "yes") == 0 || strcmp(arg, "true") == 0)
        value = 1;
    else if ((timeout = convtime(arg)) >= 0)
        value = 1;
    else
        fatal("%.200s line %d: Bad ControlPersist argument.", cl->filename, cl->linenum);
    if (*cl->activep && cl->options->control_persist == -1) {
        cl->options->control_persist = value;
        cl->options->control_persist_timeout = (int)timeout;
    }
    return CONFIG_CHECK_END;
}

config_result handle_tunneldevice(struct config_line *cl, const config_keyword *)
{
    char *arg = next_word(cl);
    if (missing(arg))
        fatal("%.200s line %d: Missing argument.", cl->filename, cl->linenum);
    int remote = SSH_TUNID_ANY;
    int local = a2tun(arg, &remote);
    if (local == SSH_TUNID_ERR)
        fatal("%.200s line %d: Bad tun device.", cl->filename, cl->linenum);
    if (*cl->activep) {
        cl->options->tun_local = local;
        cl->options->tun_remote = remote;
    }
    return CONFIG_CHECK_END;
}

config_result handle_ipqos(struct config_line *cl, const config_keyword *)
{
    char *arg = next_word(cl);
    int interactive = parse_ipqos(arg);
    if (interactive == -1)
        fatal("%s line %d: Bad IPQoS value: %s", cl->filename, cl->linenum, arg != nullptr ? arg : "");
    arg = next_word(cl);
    int bulk = interactive;
    if (arg != nullptr && (bulk = parse_ipqos(arg)) == -1)
        fatal("%s line %d: Bad IPQoS value: %s", cl->filename, cl->linenum, arg);
    if (*cl->activep) {
        cl->options->ip_qos_interactive = interactive;
        cl->options->ip_qos_bulk = bulk;
    }
    return CONFIG_CHECK_END;
}

config_result handle_canonicaldomains(struct config_line *cl, const config_keyword *)
{
    struct client_options *o = cl->options;
    bool had_list = o->num_canonical_domains != 0;
    char *arg;
    while ((arg = next_word(cl)) != nullptr && *arg != '\0') {
        const char *errstr = nullptr;
        if (!valid_domain(arg, 1, &errstr))
            fatal("%s line %d: %s", cl->filename, cl->linenum, errstr);
        if (!*cl->activep || had_list)
            continue;
        if (o->num_canonical_domains >= MAX_CANON_DOMAINS)
            fatal("%s line %d: too many hostname suffixes.", cl->filename, cl->linenum);
        o->canonical_domains[o->num_canonical_domains++] = xstrdup(arg);
    }
    return CONFIG_CHECK_END;
}

config_result handle_permittedcnames(struct config_line *cl, const config_keyword *)
{
    struct client_options *o = cl->options;
    bool had_list = o->num_permitted_cnames != 0;
    char *arg;
    while ((arg = next_word(cl)) != nullptr && *arg != '\0') {
        // Either "*" for everything or "source-list:target-list".
        char *target;
        if (strcmp(arg, "*") == 0) {
            target = arg;
        } else {
            lowercase(arg);
            target = strchr(arg, ':');
            if (target == nullptr || target[1] == '\0')
                fatal("%s line %d: Invalid permitted CNAME \"%s\"", cl->filename, cl->linenum, arg);
            *target++ = '\0';
        }
        if (!*cl->activep || had_list)
            continue;
        if (o->num_permitted_cnames >= MAX_CANON_DOMAINS)
            fatal("%s line %d: too many permitted CNAMEs.", cl->filename, cl->linenum);
        struct allowed_cname *cname = &o->permitted_cnames[o->num_permitted_cnames++];
        cname->source_list = xstrdup(arg);
        cname->target_list = xstrdup(target);
    }
    return CONFIG_CHECK_END;
}

config_result handle_streamlocalbindmask(struct config_line *cl, const config_keyword *)
{
    char *arg = next_word(cl);
    if (missing(arg))
        fatal("%.200s line %d: Missing StreamLocalBindMask argument.", cl->filename, cl->linenum);
    char *end;
    long value = strtol(arg, &end, 8);
    if (end == arg || value < 0 || value > 0777)
        fatal("%.200s line %d: Bad mask.", cl->filename, cl->linenum);
    // Taken from every line that names it, in any block: the last one wins.
    cl->options->fwd_opts.streamlocal_bind_mask = (mode_t)value;
    return CONFIG_CHECK_END;
}

config_result handle_fingerprinthash(struct config_line *cl, const config_keyword *)
{
    char *arg = next_word(cl);
    if (missing(arg))
        fatal("%.200s line %d: Missing argument.", cl->filename, cl->linenum);
    int value = ssh_digest_alg_by_name(arg);
    if (value == -1)
        fatal("%.200s line %d: Invalid hash algorithm \"%s\".", cl->filename, cl->linenum, arg);
    if (*cl->activep && cl->options->fingerprint_hash == -1)
        cl->options->fingerprint_hash = value;
    return CONFIG_CHECK_END;
}
