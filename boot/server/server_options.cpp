#include "boot/server/server_options.h"

#include "boot/common/boot_log.h"

#include <syslog.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

static const char server_synopsis[] =
    "usage:  hostcfgd [-i | -s] [-c chdir-path] [-d level] [-h hostname] [-t timeout]\n"
    "               [bootptab [dumpfile]]\n";
static const char server_option_lines[] =
    "\t -c n\tset current directory\n"
    "\t -d n\tset debug level\n"
    "\t -h n\tset the hostname to listen on\n"
    "\t -i\tforce inetd mode (run as child of inetd)\n"
    "\t -s\tforce standalone mode (run without inetd)\n"
    "\t -t n\tset inetd exit timeout to n minutes\n";

const program_usage server_usage = {"hostcfgd", server_synopsis, server_option_lines};

int take_server_long_options(int &argc, char **argv, server_options *o)
{
    const long_flag flags[] = {
        {"foreground", "stay attached, logging as when detached; SIGTERM ends it", &o->foreground},
        {"check", "read the host table as at start, print each problem as file:line, exit", &o->check},
        {"dump", "read the host table as at start, write it to standard output in the dump format",
         &o->dump},
    };
    return take_long_options(argc, argv, server_usage, flags, sizeof flags / sizeof flags[0]);
}

// A whole decimal int; false for anything else.
static bool read_int(const char *text, int *out)
{
    if (!text || !*text)
        return false;
    char *end;
    long v = std::strtol(text, &end, 10);
    if (*end != '\0' || v < -2147483647L - 1 || v > 2147483647L)
        return false;
    *out = static_cast<int>(v);
    return true;
}

int parse_server_options(int argc, char **argv, server_options *o)
{
    int i = 0;
    while (i < argc && argv[i][0] == '-') {
        char sw = argv[i][1];
        const char *attached = argv[i][1] ? argv[i] + 2 : "";
        // The switch's value: attached, or the next argument (consumed).
        auto value = [&]() -> const char * {
            if (*attached)
                return attached;
            if (i + 1 < argc) {
                i++;
                return argv[i];
            }
            return nullptr;
        };
        switch (sw) {
        case 'c': {
            const char *v = value();
            if (!v || v[0] != '/')
                log_msg(LOG_ERR, "hostcfgd: invalid chdir specification\n");
            else
                o->chdir_path = v;
            break;
        }
        case 'd': {
            if (!*attached && i + 1 < argc && argv[i + 1][0] == '-') {
                o->debug_level++; // a bare -d before another switch
                break;
            }
            int level;
            const char *v = value();
            if (!read_int(v, &level) || level < 0) {
                log_msg(LOG_ERR, "%s: invalid debug level (-d %s)", progname, v ? v : "without a value");
                return 1;
            }
            o->debug_level = level;
            break;
        }
        case 'h': {
            const char *v = value();
            if (!v)
                log_msg(LOG_ERR, "hostcfgd: missing hostname\n");
            else
                o->server_name = v;
            break;
        }
        case 'i':
            o->standalone = 0;
            break;
        case 's':
            o->standalone = 1;
            break;
        case 't': {
            int minutes;
            const char *v = value();
            // In seconds the time-out must still fit an int.
            if (!read_int(v, &minutes) || minutes < 0 || minutes > INT_MAX / 60) {
                log_msg(LOG_ERR, "%s: invalid timeout specification (-t %s)", progname,
                        v ? v : "without a value");
                return 1;
            }
            o->idle_timeout = minutes * 60;
            break;
        }
        default:
            std::fprintf(stderr, "%s: unknown switch: -%c\n", progname, sw);
            std::fputs(server_synopsis, stderr);
            std::fputs(server_option_lines, stderr);
            return 1;
        }
        i++;
    }
    if (i < argc)
        o->host_table_path = argv[i++];
    if (i < argc)
        o->dump_path = argv[i];
    return 0;
}
