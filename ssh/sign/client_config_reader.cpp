// Reading the client configuration: files, lines, the value kinds shared by
// many keywords, and the options record's life cycle.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/owners/owners.h"
#include "ssh/common/algorithms.h"
#include "ssh/common/checked_alloc.h"
#include "ssh/common/config_values.h"
#include "ssh/common/log.h"
#include "ssh/common/pattern_match.h"
#include "ssh/common/text_expand.h"
#include "ssh/sign/client_config_internal.h"

namespace {

// Characters removed from the end of a line.
const char LINE_TRAILER[] = " \t\r\n\f";

int *int_field(struct client_options *o, size_t offset)
{
    return reinterpret_cast<int *>(reinterpret_cast<char *>(o) + offset);
}

char **text_field(struct client_options *o, size_t offset)
{
    return reinterpret_cast<char **>(reinterpret_cast<char *>(o) + offset);
}

// flag and choice: a word of the keyword's table.
void parse_choice(struct config_line *cl, const config_keyword *kw)
{
    char *arg = strdelim(&cl->s);
    if (arg == nullptr || *arg == '\0')
        fatal("%s line %d: missing argument.", cl->filename, cl->linenum);
    int value = -1;
    for (const config_choice *c = kw->choices; c->key != nullptr; c++) {
        if (strcasecmp(arg, c->key) == 0) {
            value = c->value;
            break;
        }
    }
    if (value == -1)
        fatal("%s line %d: unsupported option \"%s\".", cl->filename, cl->linenum, arg);
    int *intptr = int_field(cl->options, kw->offset);
    if (*cl->activep && *intptr == -1)
        *intptr = value;
}

void parse_text(struct config_line *cl, const config_keyword *kw)
{
    char *arg = strdelim(&cl->s);
    if (arg == nullptr || *arg == '\0')
        fatal("%.200s line %d: Missing argument.", cl->filename, cl->linenum);
    char **charptr = text_field(cl->options, kw->offset);
    if (*cl->activep && *charptr == nullptr)
        *charptr = xstrdup(arg);
}

void parse_rest(struct config_line *cl, const config_keyword *kw)
{
    if (cl->s == nullptr)
        fatal("%.200s line %d: Missing argument.", cl->filename, cl->linenum);
    size_t len = strspn(cl->s, " \t\r\n=");
    char **charptr = text_field(cl->options, kw->offset);
    if (*cl->activep && *charptr == nullptr)
        *charptr = xstrdup(cl->s + len);
}

void parse_int(struct config_line *cl, const config_keyword *kw)
{
    char *arg = strdelim(&cl->s);
    int value = 0;
    const char *errstr = atoi_err(arg, &value);
    if (errstr != nullptr)
        fatal("%s line %d: integer value %s.", cl->filename, cl->linenum, errstr);
    int *intptr = int_field(cl->options, kw->offset);
    if (*cl->activep && *intptr == -1)
        *intptr = value;
}

void parse_time(struct config_line *cl, const config_keyword *kw)
{
    int value = config_parse_time(cl, strdelim(&cl->s));
    int *intptr = int_field(cl->options, kw->offset);
    if (*cl->activep && *intptr == -1)
        *intptr = value;
}

void parse_algs(struct config_line *cl, const config_keyword *kw)
{
    char *arg = strdelim(&cl->s);
    if (arg == nullptr || *arg == '\0')
        fatal("%.200s line %d: Missing argument.", cl->filename, cl->linenum);
    if (*arg != '-') {
        const char *list = *arg == '+' ? arg + 1 : arg;
        switch (kw->algs) {
        case ALGS_CIPHERS:
            if (!ciphers_valid(list))
                fatal("%.200s line %d: Bad SSH2 cipher spec '%s'.", cl->filename, cl->linenum, arg);
            break;
        case ALGS_MACS:
            if (!mac_valid(list))
                fatal("%.200s line %d: Bad SSH2 Mac spec '%s'.", cl->filename, cl->linenum, arg);
            break;
        case ALGS_KEX:
            if (!kex_names_valid(list))
                fatal("%.200s line %d: Bad SSH2 KexAlgorithms '%s'.", cl->filename, cl->linenum, arg);
            break;
        case ALGS_KEY_TYPES:
            if (!sshkey_names_valid2(list, 1, 0))
                fatal("%s line %d: Bad key types '%s'.", cl->filename, cl->linenum, arg);
            break;
        case ALGS_NONE:
            break;
        }
    }
    char **charptr = text_field(cl->options, kw->offset);
    if (*cl->activep && *charptr == nullptr)
        *charptr = xstrdup(arg);
}

} // namespace

int config_parse_time(const struct config_line *cl, const char *arg)
{
    if (arg == nullptr || *arg == '\0')
        fatal("%s line %d: missing time value.", cl->filename, cl->linenum);
    if (strcmp(arg, "none") == 0)
        return -1;
    long value = convtime(arg);
    if (value == -1)
        fatal("%s line %d: invalid time value.", cl->filename, cl->linenum);
    return (int)value;
}

bool config_file_trusted(uid_t owner, mode_t mode, uid_t caller, int flags)
{
    bool owner_ok = owner == 0 || (owner == caller && (flags & SSHCONF_ROOT_OWNED) == 0);
    return owner_ok && (mode & 022) == 0;
}

int process_config_line_depth(struct client_options *options, struct passwd *pw, const char *host,
                              const char *original_host, char *line, const char *filename, int linenum,
                              int *activep, int flags, int depth)
{
    // Strip trailing white space (never the first character).
    size_t len = strlen(line);
    if (len == 0)
        return 0;
    for (len--; len > 0; len--) {
        if (strchr(LINE_TRAILER, line[len]) == nullptr)
            break;
        line[len] = '\0';
    }

    char *s = line;
    char *keyword = strdelim(&s);
    if (keyword == nullptr)
        return 0;
    if (*keyword == '\0')
        keyword = strdelim(&s);
    if (keyword == nullptr || *keyword == '\0' || *keyword == '\n' || *keyword == '#')
        return 0;
    lowercase(keyword);

    const config_keyword *kw = config_keyword_lookup(keyword);
    if (kw == nullptr) {
        if (options->ignored_unknown != nullptr && match_pattern_list(keyword, options->ignored_unknown, 1) == 1) {
            debug("%s line %d: Ignored unknown option \"%s\"", filename, linenum, keyword);
            return 0;
        }
        error("%s: line %d: Bad configuration option: %s", filename, linenum, keyword);
        return -1;
    }

    struct config_line cl = {options, pw, host, original_host, s, filename, linenum, activep, flags, depth, keyword};
    config_result result = CONFIG_CHECK_END;
    if (kw->handler != nullptr) {
        result = kw->handler(&cl, kw);
    } else {
        switch (kw->kind) {
        case KIND_FLAG:
        case KIND_CHOICE: parse_choice(&cl, kw); break;
        case KIND_TEXT: parse_text(&cl, kw); break;
        case KIND_REST:
            parse_rest(&cl, kw);
            result = CONFIG_DONE;
            break;
        case KIND_INT: parse_int(&cl, kw); break;
        case KIND_TIME: parse_time(&cl, kw); break;
        case KIND_ALGS: parse_algs(&cl, kw); break;
        case KIND_IGNORE: result = CONFIG_DONE; break;
        case KIND_DEPRECATED:
            debug("%s line %d: Deprecated option \"%s\"", filename, linenum, keyword);
            result = CONFIG_DONE;
            break;
        case KIND_UNSUPPORTED:
            error("%s line %d: Unsupported option \"%s\"", filename, linenum, keyword);
            result = CONFIG_DONE;
            break;
        case KIND_FILE_LIST:
        case KIND_FORWARD:
        case KIND_SPECIAL:
            fatal("%s: keyword %s has no handler", __func__, keyword);
        }
    }
    if (result == CONFIG_BAD)
        return -1;
    if (result == CONFIG_DONE)
        return 0;

    // Nothing may follow the value.
    if (cl.s != nullptr) {
        std::string rest = cl.s;
        char *arg = strdelim(&cl.s);
        if (arg != nullptr && *arg != '\0')
            fatal("%.200s line %d: garbage at end of line; \"%.200s\".", filename, linenum, rest.c_str());
    }
    return 0;
}

int load_config_file_depth(const char *filename, struct passwd *pw, const char *host, const char *original_host,
                           struct client_options *options, int flags, int *activep, int depth)
{
    if (depth < 0 || depth > CLIENT_CONFIG_MAX_DEPTH)
        fatal("Too many recursive configuration includes");

    file_owner f(fopen(filename, "re"));
    if (f == nullptr)
        return 0;

    if (flags & SSHCONF_CHECKPERM) {
        struct stat sb;
        if (fstat(fileno(f.get()), &sb) == -1)
            fatal("fstat %s: %s", filename, strerror(errno));
        if (!config_file_trusted(sb.st_uid, sb.st_mode, getuid(), flags))
            fatal("Bad owner or permissions on %s", filename);
    }

    debug("Reading configuration data %.200s", filename);

    char line[CLIENT_CONFIG_LINE_MAX];
    int linenum = 0;
    int bad_options = 0;
    while (fgets(line, sizeof(line), f.get()) != nullptr) {
        linenum++;
        if (strlen(line) == sizeof(line) - 1)
            fatal("%s line %d too long", filename, linenum);
        if (process_config_line_depth(options, pw, host, original_host, line, filename, linenum, activep, flags,
                                      depth) != 0)
            bad_options++;
    }
    f.reset();
    if (bad_options > 0)
        fatal("%s: terminating, %d bad configuration options", filename, bad_options);
    return 1;
}

int load_config_file(const char *filename, struct passwd *pw, const char *host, const char *original_host,
                     struct client_options *options, int flags)
{
    int active = 1;
    return load_config_file_depth(filename, pw, host, original_host, options, flags, &active, 0);
}

void add_identity_file(struct client_options *options, const char *dir, const char *filename, int userprovided)
{
    if (options->num_identity_files >= SSH_MAX_IDENTITY_FILES)
        fatal("Too many identity files specified (max %d)", SSH_MAX_IDENTITY_FILES);
    char *joined;
    if (dir == nullptr)
        joined = xstrdup(filename);
    else
        xasprintf(&joined, "%s%s", dir, filename);
    malloc_owner<char> path(joined);
    for (int i = 0; i < options->num_identity_files; i++) {
        if (options->identity_file_userprovided[i] == userprovided &&
            strcmp(options->identity_files[i], path.get()) == 0) {
            debug2("%s: ignoring duplicate key %s", __func__, path.get());
            return;
        }
    }
    options->identity_file_userprovided[options->num_identity_files] = userprovided;
    options->identity_files[options->num_identity_files++] = path.release();
}

void add_certificate_file(struct client_options *options, const char *path, int userprovided)
{
    if (options->num_certificate_files >= SSH_MAX_CERTIFICATE_FILES)
        fatal("Too many certificate files specified (max %d)", SSH_MAX_CERTIFICATE_FILES);
    for (int i = 0; i < options->num_certificate_files; i++) {
        if (options->certificate_file_userprovided[i] == userprovided &&
            strcmp(options->certificate_files[i], path) == 0) {
            debug2("%s: ignoring duplicate key %s", __func__, path);
            return;
        }
    }
    options->certificate_file_userprovided[options->num_certificate_files] = userprovided;
    options->certificate_files[options->num_certificate_files++] = xstrdup(path);
}
