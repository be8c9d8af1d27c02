#include "boot/relay/relay_options.h"

#include "boot/common/boot_log.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>

namespace {

// A whole decimal number from 0 to `max`.
bool parse_number(const char *text, long max, long *out)
{
    if (text == nullptr || !std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < 0 || v > max)
        return false;
    *out = v;
    return true;
}

} // namespace

const char relay_synopsis[] = "usage:  hostcfgrelay [-d level] [-i] [-s] [-t timeout] server\n";
const char relay_option_lines[] = "\t -d n\tset debug level\n"
                                  "\t -h n\tset max hop count\n"
                                  "\t -i\tforce inetd mode (run as child of inetd)\n"
                                  "\t -s\tforce standalone mode (run without inetd)\n"
                                  "\t -t n\tset inetd exit timeout to n minutes\n"
                                  "\t -w n\tset min wait time (secs)\n";

void relay_usage(void)
{
    std::fputs(relay_synopsis, stderr);
    std::fputs(relay_option_lines, stderr);
}

int relay_parse_options(int argc, char **argv, struct relay_config *cfg)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        const char *arg = argv[i];
        char sw = arg[1];
        // The value of a switch: attached, or the next argument (consumed).
        auto value = [&]() -> const char * {
            if (arg[2] != '\0')
                return arg + 2;
            if (i + 1 < argc)
                return argv[++i];
            return nullptr;
        };
        long n;
        switch (sw) {
        case 'd':
            if (arg[2] == '\0' && i + 1 < argc && argv[i + 1][0] == '-') {
                debug_level++;
                break;
            }
            if (parse_number(value(), INT_MAX, &n))
                debug_level = static_cast<int>(n);
            else
                warning_msg("invalid debug level");
            break;
        case 'h':
            if (parse_number(value(), relay_max_hops_limit, &n))
                cfg->max_hops = static_cast<unsigned>(n);
            else
                warning_msg("invalid hop count limit");
            break;
        case 'i':
            cfg->standalone = 0;
            break;
        case 's':
            cfg->standalone = 1;
            break;
        case 't':
            if (parse_number(value(), LONG_MAX / 60, &n))
                cfg->idle_timeout = n * 60;
            else
                warning_msg("invalid timeout specification");
            break;
        case 'w':
            if (parse_number(value(), relay_min_wait_limit, &n))
                cfg->min_wait = static_cast<unsigned>(n);
            else
                warning_msg("invalid wait time");
            break;
        default:
            warning_msg("unknown switch: -%c", sw);
            relay_usage();
            return -1;
        }
    }
    if (i >= argc) {
        warning_msg("missing server name");
        relay_usage();
        return -1;
    }
    return i;
}

int relay_server_address(const char *name, struct in_addr *out)
{
    if (name == nullptr || *name == '\0')
        return -1;
    if (std::isdigit(static_cast<unsigned char>(name[0])))
        return inet_aton(name, out) ? 0 : -1;
    struct hostent *hp = gethostbyname(name);
    if (hp == nullptr || hp->h_addrtype != AF_INET || hp->h_length != sizeof(struct in_addr)
        || hp->h_addr_list[0] == nullptr)
        return -1;
    std::memcpy(out, hp->h_addr_list[0], sizeof *out);
    return 0;
}
