#include "ssh/sftp/filegate_main.h"

#include <pwd.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/owners/owners.h"
#include "platform/program/long_options.h"
#include "ssh/common/account_copy.h"
#include "ssh/common/checked_alloc.h"
#include "ssh/common/log.h"
#include "ssh/common/process.h"
#include "ssh/common/sshbuf.h"
#include "ssh/common/text_expand.h"
#include "ssh/sftp/handle_table.h"
#include "ssh/sftp/message_process.h"
#include "ssh/sftp/options.h"
#include "ssh/sftp/session.h"

namespace {

// The usage, with the program's name in both places: as -h and a bad
// option print it (the name from argv[0]) and as --help begins.
constexpr char usage_format[] =
    "usage: %s [-ehR] [-d start_directory] [-f log_facility] [-l log_level]\n"
    "\t[-P blacklisted_requests] [-p whitelisted_requests] [-u umask]\n"
    "       %s -Q protocol_feature\n";
constexpr char program_name[] = "filegate";

constexpr char option_lines[] =
    "    -c                   ignore every later option and argument\n"
    "    -d start_directory   start in this directory (%d: home, %u: user name)\n"
    "    -e                   copy the log to standard error\n"
    "    -f log_facility      syslog facility, by name (AUTH by default)\n"
    "    -h                   print the usage on standard error and exit 1\n"
    "    -l log_level         how much is logged, by name (ERROR by default)\n"
    "    -P requests          refuse these requests (names separated by commas)\n"
    "    -p requests          serve only these requests (names separated by commas)\n"
    "    -Q protocol_feature  with \"requests\": list the request names and exit\n"
    "    -R                   read-only: refuse requests that change the file system\n"
    "    -u umask             file creation mask, octal, at most 0777\n";

[[noreturn]] void usage(const char *progname)
{
    fprintf(stderr, usage_format, progname, progname);
    exit(1);
}

// Answers --help and --version (the exit status), or long_options_proceed.
int answer_long_options(int &argc, char **argv)
{
    char synopsis[sizeof usage_format + 2 * sizeof program_name];
    snprintf(synopsis, sizeof synopsis, usage_format, program_name, program_name);
    const program_usage filegate_usage{program_name, synopsis, option_lines};
    return take_long_options(argc, argv, filegate_usage, nullptr, 0);
}

// A mistake on the command line is also printed on standard error, after
// the program's name and the option: until the options are read the log
// goes to syslog only. Returns the message for the log.
__attribute__((format(printf, 3, 4))) const char *option_mistake(const char *progname, int option,
                                                                 const char *fmt, ...)
{
    static char msg[LOG_MSG_MAX];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    fprintf(stderr, "%s: -%c: %s\n", progname, option, msg);
    return msg;
}

void parse_options(int argc, char **argv, const char *progname)
{
    int ch;
    mode_t mask;
    struct passwd *pw = session.session_user;

    while ((ch = getopt(argc, argv, "d:f:l:P:p:Q:u:cehR")) != -1) {
        switch (ch) {
        case 'Q':
            if (strcasecmp(optarg, "requests") != 0) {
                fprintf(stderr, "Invalid query type\n");
                exit(1);
            }
            print_request_names();
            exit(0);
        case 'R':
            session.read_only = 1;
            break;
        case 'c':
            // Everything after -c is left alone.
            return;
        case 'e':
            session.log_to_stderr = 1;
            break;
        case 'l':
            session.log_level = log_level_number(optarg);
            if (session.log_level == SYSLOG_LEVEL_NOT_SET)
                error("%s", option_mistake(progname, ch, "Invalid log level \"%s\"", optarg));
            break;
        case 'f':
            session.log_facility = log_facility_number(optarg);
            if (session.log_facility == SYSLOG_FACILITY_NOT_SET)
                error("%s", option_mistake(progname, ch, "Invalid log facility \"%s\"", optarg));
            break;
        case 'd': {
            malloc_owner<char> cp(tilde_expand_filename(optarg, pw->pw_uid));
            session.start_directory.reset(
                percent_expand(cp.get(), "d", pw->pw_dir, "u", pw->pw_name, (char *)nullptr));
            break;
        }
        case 'p':
            if (session.permitted_requests != nullptr)
                fatal("%s", option_mistake(progname, ch, "Permitted requests already set"));
            session.permitted_requests = xstrdup(optarg);
            break;
        case 'P':
            if (session.refused_requests != nullptr)
                fatal("%s", option_mistake(progname, ch, "Refused requests already set"));
            session.refused_requests = xstrdup(optarg);
            break;
        case 'u':
            if (parse_umask(optarg, &mask) != 0)
                fatal("%s", option_mistake(progname, ch, "Invalid umask \"%s\"", optarg));
            (void)umask(mask);
            break;
        case 'h':
        default:
            usage(progname);
        }
    }
}

// Appends what standard input has, up to one chunk, to the input queue.
void read_input(void)
{
    unsigned char *dst;
    int r;
    if ((r = sshbuf_reserve(session.iqueue, SFTP_READ_CHUNK, &dst)) != 0)
        fatal_fr(r, "filegate_main");
    ssize_t len;
    do {
        len = read(STDIN_FILENO, dst, SFTP_READ_CHUNK);
    } while (len == -1 && errno == EINTR);
    int saved_errno = errno;
    if ((r = sshbuf_consume_end(session.iqueue, len > 0 ? SFTP_READ_CHUNK - (size_t)len : SFTP_READ_CHUNK)) != 0)
        fatal_fr(r, "filegate_main");
    if (len == 0) {
        debug("read eof");
        session_exit(0);
    } else if (len < 0) {
        error("read: %s", strerror(saved_errno));
        session_exit(1);
    }
}

// Offers everything queued, the replies of all the requests handled since
// the last write together, to one write.
void write_output(void)
{
    ssize_t len = write(STDOUT_FILENO, sshbuf_ptr(session.oqueue), sshbuf_len(session.oqueue));
    if (len < 0) {
        if (errno == EINTR || errno == EAGAIN)
            return;
        error("write: %s", strerror(errno));
        session_exit(1);
    }
    int r;
    if ((r = sshbuf_consume(session.oqueue, (size_t)len)) != 0)
        fatal_fr(r, "filegate_main");
}

// 1 while the output queue can take a largest reply, 0 when it is full.
int output_has_room(const char *failure_format)
{
    int r = sshbuf_check_reserve(session.oqueue, SFTP_MAX_MSG_LENGTH);
    if (r != 0 && r != SSH_ERR_NO_BUFFER_SPACE)
        fatal(failure_format, "filegate_main", ssh_err(r));
    return r == 0;
}

[[noreturn]] void serve(void)
{
    fd_set rset, wset;
    int r;

    for (;;) {
        FD_ZERO(&rset);
        FD_ZERO(&wset);
        // Input only while both queues have room: back-pressure on a client
        // that sends faster than it reads.
        if ((r = sshbuf_check_reserve(session.iqueue, SFTP_READ_CHUNK)) == 0 &&
            (r = sshbuf_check_reserve(session.oqueue, SFTP_MAX_MSG_LENGTH)) == 0)
            FD_SET(STDIN_FILENO, &rset);
        else if (r != SSH_ERR_NO_BUFFER_SPACE)
            fatal("%s: sshbuf_check_reserve failed: %s", "filegate_main", ssh_err(r));
        if (sshbuf_len(session.oqueue) > 0)
            FD_SET(STDOUT_FILENO, &wset);

        // Complete messages still queued (the output queue was full when
        // they came) must not wait for more input: poll instead.
        struct timeval zero = {0, 0};
        bool ready = message_ready() && output_has_room("%s: sshbuf_check_reserve: %s");
        if (select(STDOUT_FILENO + 1, &rset, &wset, nullptr, ready ? &zero : nullptr) == -1) {
            if (errno == EINTR)
                continue;
            error("select: %s", strerror(errno));
            session_exit(2);
        }
        if (FD_ISSET(STDIN_FILENO, &rset))
            read_input();

        // Every complete message is handled while a largest reply still
        // fits; then the replies queued so far leave together in one write
        // when the output was found writable.
        while (message_ready() && output_has_room("%s: sshbuf_check_reserve: %s"))
            process();
        if (FD_ISSET(STDOUT_FILENO, &wset))
            write_output();
    }
}

} // namespace

int filegate_main(int argc, char **argv)
{
    // Before the account is looked up or anything is logged.
    if (int status = answer_long_options(argc, argv); status != long_options_proceed)
        return status;
    ssh_malloc_init();
    sanitise_stdfd();

    struct passwd *user_pw = getpwuid(getuid());
    if (user_pw == nullptr) {
        fprintf(stderr, "No user found for uid %lu\n", (unsigned long)getuid());
        exit(1);
    }
    ssh_malloc_init();
    char *progname = ssh_get_progname(argc > 0 ? argv[0] : nullptr);
    log_init(progname, session.log_level, SYSLOG_FACILITY_AUTH, 0);
    session.session_user = pwcopy(user_pw);

    parse_options(argc, argv, progname);
    log_init(progname, session.log_level, session.log_facility, session.log_to_stderr);

    platform_disable_tracing(1);
    platform_pledge_filegate();

    const char *conn = getenv("SSH_CONNECTION");
    if (conn != nullptr) {
        char *copy = xstrdup(conn);
        char *blank = strchr(copy, ' ');
        if (blank == nullptr) {
            error("Malformed SSH_CONNECTION variable: \"%s\"", conn);
            session_exit(255);
        }
        *blank = '\0';
        session.client_address = copy;
    } else {
        session.client_address = "UNKNOWN";
    }
    logit("session opened for local user %s from [%s]", session.session_user->pw_name, session.client_address);

    if ((session.iqueue = sshbuf_new()) == nullptr || (session.oqueue = sshbuf_new()) == nullptr)
        fatal("%s: sshbuf_new failed", "filegate_main");
    int r;
    if ((r = sshbuf_set_max_size(session.iqueue, SFTP_IQUEUE_MAX)) != 0 ||
        (r = sshbuf_set_max_size(session.oqueue, SFTP_OQUEUE_MAX)) != 0)
        fatal_fr(r, "filegate_main");

    // Each handle holds a descriptor: the cap leaves the process its own.
    struct rlimit nofile;
    if (getrlimit(RLIMIT_NOFILE, &nofile) == 0)
        handle_set_limit(handle_limit_for(nofile.rlim_cur));

    if (session.start_directory != nullptr && chdir(session.start_directory.get()) != 0)
        error("chdir to \"%s\" failed: %s", session.start_directory.get(), strerror(errno));

    serve();
}
