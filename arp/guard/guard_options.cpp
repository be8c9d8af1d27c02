#include "arp/guard/guard_options.h"

#include <unistd.h>

#include <cstdlib>

#include "arp/guard/guard_text.h"

namespace {

const char option_string[] = "f:e:l:p:m:c:s:u:k:n:t:b:ajgrxziovdh";

std::string cut(const char *text, size_t limit)
{
    std::string s(text);
    if (s.size() > limit)
        s.resize(limit);
    return s;
}

void print_usage(const guard_state &g, FILE *out)
{
    std::fprintf(out, "usage: %s [-h] [-ajgrxziovd]\n", g.progname);
    std::fputs("    [-f ethers] [-l log] [-p pid] [-m mac] [-c filter] [-u seconds] [-k seconds]\n", out);
    std::fputs("    [-n fakes] [-t mseconds] [-b buf] [-s user] <iface>\n\n", out);
}

void print_help(const guard_state &g, FILE *out)
{
    const guard_options &o = g.opt;
    print_usage(g, out);
    std::fputs("available options:\n", out);
    std::fputs("    -f | -e <ethers>    ethers file (/etc/ethers)\n", out);
    std::fputs("    -l <log>            log file (/var/log/arpwarden_<iface>.log)\n", out);
    std::fputs("    -p <pid>            pid file (/var/run/arpwarden_<iface>.pid)\n", out);
    std::fputs("    -m <mac>            fake mac (de:ad:xx:xx:xx:xx)\n", out);
    std::fputs("    -c <filter>         pcap expression (none)\n", out);
    std::fprintf(out, "    -u <seconds>        update ethers interval (%d)\n", o.update_secs);
    std::fprintf(out, "    -k <seconds>        fake regenerate time (%d)\n", o.regen_secs);
    std::fprintf(out, "    -n <fakes>          fake replies number (%d)\n", o.fakes);
    std::fprintf(out, "    -t <mseconds>       time between fakes (%d)\n", o.fake_spacing_ms);
    std::fprintf(out, "    -b <buf>            mac-ip buffer size (%d)\n", o.history_slots);
    std::fputs("    -s <user>           set user (none)\n", out);
    std::fputs("    -a                  no address substitution\n", out);
    std::fputs("    -j                  disable first mac-ip\n", out);
    std::fputs("    -g                  default to grant\n", out);
    std::fputs("    -r                  read only\n", out);
    std::fputs("    -x                  duplex mode\n", out);
    std::fputs("    -z                  fix by broadcast\n", out);
    std::fputs("    -i                  hidden mode\n", out);
    std::fputs("    -o                  promiscuous mode\n", out);
    std::fputs("    -v                  be verbose\n", out);
    std::fputs("    -d[d[d]]            don't fork [debug [more]]\n", out);
    std::fputs("    -h                  this help\n", out);
}

}  // namespace

int parse_options(guard_state &g, int argc, char **argv, FILE *out)
{
    guard_options &o = g.opt;
    if (argc > 0 && argv[0] != nullptr)
        g.progname = argv[0];
    optind = 0;  // a full restart of getopt, so the parser can run again
    int c;
    while ((c = getopt(argc, argv, option_string)) != -1) {
        switch (c) {
        case 'f':
        case 'e':
            o.ethers_file = cut(optarg, PATH_LIMIT);
            break;
        case 'l':
            o.log_file = cut(optarg, PATH_LIMIT);
            break;
        case 'p':
            o.pid_file = cut(optarg, PATH_LIMIT);
            break;
        case 'm':
            o.fake_template = cut(optarg, TEMPLATE_LIMIT);
            break;
        case 'c':
            o.filter_extra = cut(optarg, FILTER_LIMIT);
            o.have_filter = true;
            break;
        case 's':
            // Kept whole: a name cut short could name another account.
            o.user = optarg;
            break;
        case 'u':
            o.update_secs = std::atoi(optarg);
            break;
        case 'k':
            o.regen_secs = std::atoi(optarg);
            break;
        case 'n':
            o.fakes = std::atoi(optarg);
            break;
        case 't':
            o.fake_spacing_ms = std::atoi(optarg);
            break;
        case 'b':
            o.history_slots = std::atoi(optarg);
            break;
        case 'a': o.no_subst++; break;
        case 'j': o.no_first++; break;
        case 'g': o.grant++; break;
        case 'r': o.read_only++; break;
        case 'x': o.duplex++; break;
        case 'z': o.bcast_fix++; break;
        case 'i': o.hidden++; break;
        case 'o': o.promisc++; break;
        case 'v': o.verbose++; break;
        case 'd': o.debug++; break;
        case 'h':
            print_help(g, out);
            return 0;
        default:
            print_usage(g, out);
            return 1;
        }
    }
    if (optind >= argc) {
        print_usage(g, out);
        return 1;
    }
    o.iface = cut(argv[optind], IFACE_LIMIT);
    return -1;
}

void fill_defaults(guard_state &g)
{
    guard_options &o = g.opt;
    if (o.log_file.empty())
        o.log_file = strfmt("%s_%s.log", "/var/log/arpwarden", o.iface.c_str());
    if (o.pid_file.empty())
        o.pid_file = strfmt("%s_%s.pid", "/var/run/arpwarden", o.iface.c_str());
    if (o.have_filter)
        g.filter = o.filter_extra.substr(0, FILTER_CUT) + " and arp";
    else
        g.filter = "arp";
}
