// Host and Match blocks, the commands of "exec" criteria, and Include.
#include <fcntl.h>
#include <glob.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/owners/owners.h"
#include "ssh/common/checked_alloc.h"
#include "ssh/common/config_values.h"
#include "ssh/common/log.h"
#include "ssh/common/pattern_match.h"
#include "ssh/common/process.h"
#include "ssh/common/text_expand.h"
#include "ssh/sign/client_config_internal.h"

namespace {

constexpr int SSH_DEFAULT_PORT = 22;
const char SYSTEM_CONFIG_DIR[] = "/etc/ssh";
const char USER_CONFIG_DIR[] = "~/.ssh";
const char DEFAULT_SHELL[] = "/bin/sh";
const char DEV_NULL[] = "/dev/null";

// Port of the "ssh" service, looked up once.
int default_ssh_port()
{
    static int port;
    if (port == 0) {
        struct servent *sp = getservbyname("ssh", "tcp");
        port = sp != nullptr ? ntohs(sp->s_port) : SSH_DEFAULT_PORT;
    }
    return port;
}

struct glob_owner {
    glob_t gl = {};
    ~glob_owner() { globfree(&gl); }
};

} // namespace

int execute_in_shell(const char *cmd)
{
    const char *shell = getenv("SHELL");
    if (shell == nullptr)
        shell = DEFAULT_SHELL;

    // Standard input and output of the command.
    unique_fd devnull(open(DEV_NULL, O_RDWR));
    if (!devnull)
        fatal("open(/dev/null): %s", strerror(errno));

    debug("Executing command: '%.500s'", cmd);

    uid_t real_uid = getuid();
    pid_t pid = fork();
    if (pid == 0) {
        permanently_drop_suid(real_uid);
        if (dup2(devnull.get(), STDIN_FILENO) == -1 || dup2(devnull.get(), STDOUT_FILENO) == -1) {
            // The child never returns into the reader.
            sshlog(SYSLOG_LEVEL_FATAL, "dup2: %s", strerror(errno));
            _exit(255);
        }
        // Nothing of ours (host key descriptors above all) reaches the command.
        closefrom(STDERR_FILENO + 1);
        char *argv[] = {const_cast<char *>(shell), const_cast<char *>("-c"), xstrdup(cmd), nullptr};
        execv(argv[0], argv);
        error("Unable to execute '%.100s': %s", cmd, strerror(errno));
        // Die by a signal, so the parent sees that the command did not run.
        signal(SIGTERM, SIG_DFL);
        kill(getpid(), SIGTERM);
        _exit(1);
    }
    if (pid < 0)
        fatal("%s: fork: %.100s", __func__, strerror(errno));
    devnull.reset();

    int status;
    while (waitpid(pid, &status, 0) == -1) {
        if (errno != EINTR && errno != EAGAIN)
            fatal("%s: waitpid: %s", __func__, strerror(errno));
    }
    if (!WIFEXITED(status)) {
        error("command '%.100s' exited abnormally", cmd);
        return -1;
    }
    debug3("command returned status %d", WEXITSTATUS(status));
    return WEXITSTATUS(status);
}

namespace {

// What the criteria of one Match line are evaluated against.
struct match_subject {
    struct passwd *pw;
    const char *host;           // the host name, expanded
    const char *original_host;
    const char *ruser;          // the remote user
    int port;
    int post_canon;
    const char *filename;
    int linenum;
};

// The local host name, its first label and the port, for "exec" commands.
malloc_owner<char> exec_command(const char *arg, const match_subject &m)
{
    char thishost[NI_MAXHOST], shorthost[NI_MAXHOST], portstr[16];
    if (gethostname(thishost, sizeof(thishost)) == -1)
        fatal("gethostname: %s", strerror(errno));
    thishost[sizeof(thishost) - 1] = '\0';
    snprintf(shorthost, sizeof(shorthost), "%s", thishost);
    shorthost[strcspn(thishost, ".")] = '\0';
    snprintf(portstr, sizeof(portstr), "%d", m.port);
    return malloc_owner<char>(percent_expand(arg, "L", shorthost, "d", m.pw->pw_dir, "h", m.host, "l", thishost, "n",
                                             m.original_host, "p", portstr, "r", m.ruser, "u", m.pw->pw_name,
                                             (char *)nullptr));
}

// Evaluates the criteria at *cp (moved past what was read): 1 true, 0
// false, -1 bad.
int evaluate_criteria(char **cp, const match_subject &m)
{
    const char *filename = m.filename;
    int linenum = m.linenum;
    int result = 1;
    int attributes = 0;
    char *attrib;
    while ((attrib = strdelim(cp)) != nullptr && *attrib != '\0') {
        const char *oattrib = attrib;
        int this_result = 1;
        bool negate = attrib[0] == '!';
        if (negate)
            attrib++;
        char *arg;
        // "all" and "canonical" take no argument.
        if (strcasecmp(attrib, "all") == 0) {
            if (attributes > 1 || ((arg = strdelim(cp)) != nullptr && *arg != '\0')) {
                error("%.200s line %d: '%s' cannot be combined with other Match attributes", filename, linenum,
                      oattrib);
                return -1;
            }
            if (result)
                result = negate ? 0 : 1;
            return result;
        }
        attributes++;
        if (strcasecmp(attrib, "canonical") == 0) {
            bool r = m.post_canon != 0;
            if (r == negate)
                this_result = result = 0;
            debug3("%.200s line %d: %smatched '%s'", filename, linenum, this_result ? "" : "not ", oattrib);
            continue;
        }
        if ((arg = strdelim(cp)) == nullptr || *arg == '\0') {
            error("Missing Match criteria for %s", attrib);
            return -1;
        }
        const char *criteria;
        malloc_owner<char> cmd;
        bool matched;
        if (strcasecmp(attrib, "host") == 0) {
            criteria = m.host;
            matched = match_hostname(m.host, arg) == 1;
        } else if (strcasecmp(attrib, "originalhost") == 0) {
            criteria = m.original_host;
            matched = match_hostname(m.original_host, arg) == 1;
        } else if (strcasecmp(attrib, "user") == 0) {
            criteria = m.ruser;
            matched = match_pattern_list(m.ruser, arg, 0) == 1;
        } else if (strcasecmp(attrib, "localuser") == 0) {
            criteria = m.pw->pw_name;
            matched = match_pattern_list(m.pw->pw_name, arg, 0) == 1;
        } else if (strcasecmp(attrib, "exec") == 0) {
            cmd = exec_command(arg, m);
            if (result != 1) {
                // An earlier criterion is already false: the command is not run.
                debug3("%.200s line %d: skipped exec \"%.100s\"", filename, linenum, cmd.get());
                continue;
            }
            int r = execute_in_shell(cmd.get());
            if (r == -1)
                fatal("%.200s line %d: match exec '%.100s' error", filename, linenum, cmd.get());
            criteria = cmd.get();
            matched = r == 0;
        } else {
            error("Unsupported Match attribute %s", attrib);
            return -1;
        }
        if (matched == negate)
            this_result = result = 0;
        debug3("%.200s line %d: %smatched '%s \"%.100s\"' ", filename, linenum, this_result ? "" : "not ", oattrib,
               criteria);
    }
    if (attributes == 0) {
        error("One or more attributes required for Match");
        return -1;
    }
    return result;
}

} // namespace

int match_cfg_line(struct client_options *options, char **condition, struct passwd *pw, const char *host_arg,
                   const char *original_host, int post_canon, const char *filename, int linenum)
{
    char *cp = *condition;
    malloc_owner<char> host;
    if (post_canon)
        host.reset(xstrdup(options->hostname != nullptr ? options->hostname : host_arg));
    else if (options->hostname != nullptr)
        host.reset(percent_expand(options->hostname, "h", host_arg, (char *)nullptr));
    else
        host.reset(xstrdup(host_arg));
    match_subject m = {pw,
                       host.get(),
                       original_host,
                       options->user == nullptr ? pw->pw_name : options->user,
                       options->port <= 0 ? default_ssh_port() : options->port,
                       post_canon,
                       filename,
                       linenum};

    debug2("checking match for '%s' host %s originally %s", cp, host.get(), original_host);
    int result = evaluate_criteria(&cp, m);
    if (result != -1)
        debug2("match %sfound", result ? "" : "not ");
    *condition = cp;
    return result;
}

config_result handle_host(struct config_line *cl, const config_keyword *)
{
    *cl->activep = 0;
    const char *first_match = nullptr;
    char *arg;
    while ((arg = strdelim(&cl->s)) != nullptr && *arg != '\0') {
        if (cl->flags & SSHCONF_NEVERMATCH)
            break;
        bool negated = *arg == '!';
        if (negated)
            arg++;
        if (match_pattern(cl->host, arg)) {
            if (negated) {
                debug("%.200s line %d: Skipping Host block because of negated match for %.100s", cl->filename,
                      cl->linenum, arg);
                *cl->activep = 0;
                break;
            }
            if (!*cl->activep)
                first_match = arg;
            *cl->activep = 1;
        }
    }
    if (*cl->activep)
        debug("%.200s line %d: Applying options for %.100s", cl->filename, cl->linenum, first_match);
    return CONFIG_DONE;
}

config_result handle_match(struct config_line *cl, const config_keyword *)
{
    int value = match_cfg_line(cl->options, &cl->s, cl->pw, cl->host, cl->original_host,
                               cl->flags & SSHCONF_POSTCANON, cl->filename, cl->linenum);
    if (value < 0)
        fatal("%.200s line %d: Bad Match condition", cl->filename, cl->linenum);
    *cl->activep = (cl->flags & SSHCONF_NEVERMATCH) ? 0 : value;
    return CONFIG_CHECK_END;
}

config_result handle_include(struct config_line *cl, const config_keyword *)
{
    config_result result = CONFIG_CHECK_END;
    char *arg;
    while ((arg = strdelim(&cl->s)) != nullptr && *arg != '\0') {
        // Paths are anchored: "~" only in a user's own file, relative ones
        // in the directory of the configuration.
        if (*arg == '~' && (cl->flags & SSHCONF_USERCONF) == 0)
            fatal("%.200s line %d: bad include path %s.", cl->filename, cl->linenum, arg);
        malloc_owner<char> path;
        if (*arg != '/' && *arg != '~') {
            char *p;
            xasprintf(&p, "%s/%s", (cl->flags & SSHCONF_USERCONF) ? USER_CONFIG_DIR : SYSTEM_CONFIG_DIR, arg);
            path.reset(p);
        } else {
            path.reset(xstrdup(arg));
        }
        glob_owner g;
        int r = glob(path.get(), GLOB_TILDE, nullptr, &g.gl);
        if (r == GLOB_NOMATCH) {
            debug("%.200s line %d: include %s matched no files", cl->filename, cl->linenum, path.get());
            continue;
        }
        if (r != 0)
            fatal("%.200s line %d: glob failed for %s.", cl->filename, cl->linenum, path.get());
        int oactive = *cl->activep;
        for (size_t i = 0; i < g.gl.gl_pathc; i++) {
            const char *file = g.gl.gl_pathv[i];
            debug3("%.200s line %d: Including file %s depth %d%s", cl->filename, cl->linenum, file, cl->depth,
                   oactive ? "" : " (parse only)");
            int rr = load_config_file_depth(file, cl->pw, cl->host, cl->original_host, cl->options,
                                            cl->flags | SSHCONF_CHECKPERM | (oactive ? 0 : SSHCONF_NEVERMATCH),
                                            cl->activep, cl->depth + 1);
            if (rr != 1 && errno != ENOENT)
                fatal("Can't open user config file %.100s: %.100s", file, strerror(errno));
            // Blocks of the included file end with it.
            *cl->activep = oactive;
            if (rr != 1)
                result = CONFIG_BAD;
        }
    }
    return result;
}
