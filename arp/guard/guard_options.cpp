#include "arp/guard/guard_options.h"

#include <unistd.h>

#include <climits>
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

// The options that take a number, with the values they accept.
struct number_option {
    char letter;
    int guard_options::*value;
    int min, max;
};

constexpr number_option number_options[] = {
    {'u', &guard_options::update_secs, 0, INT_MAX},
    {'k', &guard_options::regen_secs, 0, INT_MAX},
    {'n', &guard_options::fakes, 0, INT_MAX},
    {'t', &guard_options::fake_spacing_ms, 0, INT_MAX},
    {'b', &guard_options::history_slots, 0, HISTORY_LIMIT},
};

const number_option *find_number_option(int letter)
{
    for (const number_option &n : number_options)
        if (n.letter == letter)
            return &n;
    return nullptr;
}

// Stores the option's value; false (with a message naming the option on
// `err`) when the text is no number or out of range.
bool take_number(guard_options &o, const number_option &n, const char *text, FILE *err)
{
    long long value = 0;
    switch (scan_decimal(text, n.min, n.max, &value)) {
    case scan_result::number:
        o.*n.value = static_cast<int>(value);
        return true;
    case scan_result::out_of_range:
        std::fprintf(err, "%s: -%c %s: out of range (%d to %d)\n", PROGRAM_NAME, n.letter, text, n.min, n.max);
        return false;
    case scan_result::not_a_number:
        break;
    }
    std::fprintf(err, "%s: -%c %s: not a number\n", PROGRAM_NAME, n.letter, text);
    return false;
}

}  // namespace

int parse_options(guard_state &g, int argc, char **argv, FILE *out, FILE *err)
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
            std::fputs((usage_text(g.progname) + options_text(o)).c_str(), out);
            return 0;
        default:
            if (const number_option *n = find_number_option(c)) {
                if (!take_number(o, *n, optarg, err))
                    return 1;
                break;
            }
            std::fputs(usage_text(g.progname).c_str(), out);
            return 1;
        }
    }
    if (optind >= argc) {
        std::fputs(usage_text(g.progname).c_str(), out);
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

int parse_check_options(guard_state &g, int argc, char **argv, FILE *out)
{
    optind = 0;
    int c;
    while ((c = getopt(argc, argv, "f:e:")) != -1) {
        if (c != 'f' && c != 'e') {
            std::fputs(check_usage_text().c_str(), out);
            return 1;
        }
        g.opt.ethers_file = cut(optarg, PATH_LIMIT);
    }
    if (optind < argc) {
        std::fputs(check_usage_text().c_str(), out);
        return 1;
    }
    return -1;
}

std::string usage_text(const char *progname)
{
    return strfmt("usage: %s [-h] [-ajgrxziovd]\n", progname) +
           "    [-f ethers] [-l log] [-p pid] [-m mac] [-c filter] [-u seconds] [-k seconds]\n"
           "    [-n fakes] [-t mseconds] [-b buf] [-s user] <iface>\n\n";
}

std::string check_usage_text()
{
    return strfmt("usage: %s --check [-f ethers]\n\n", PROGRAM_NAME);
}

std::string options_text(const guard_options &o)
{
    return std::string("available options:\n"
                       "    -f | -e <ethers>    ethers file (/etc/ethers)\n"
                       "    -l <log>            log file (/var/log/arpwarden_<iface>.log)\n"
                       "    -p <pid>            pid file (/var/run/arpwarden_<iface>.pid)\n"
                       "    -m <mac>            fake mac (de:ad:xx:xx:xx:xx)\n"
                       "    -c <filter>         pcap expression (none)\n") +
           strfmt("    -u <seconds>        update ethers interval (%d)\n", o.update_secs) +
           strfmt("    -k <seconds>        fake regenerate time (%d)\n", o.regen_secs) +
           strfmt("    -n <fakes>          fake replies number (%d)\n", o.fakes) +
           strfmt("    -t <mseconds>       time between fakes (%d)\n", o.fake_spacing_ms) +
           strfmt("    -b <buf>            mac-ip buffer size (%d)\n", o.history_slots) +
           "    -s <user>           set user (none)\n"
           "    -a                  no address substitution\n"
           "    -j                  disable first mac-ip\n"
           "    -g                  default to grant\n"
           "    -r                  read only\n"
           "    -x                  duplex mode\n"
           "    -z                  fix by broadcast\n"
           "    -i                  hidden mode\n"
           "    -o                  promiscuous mode\n"
           "    -v                  be verbose\n"
           "    -d[d[d]]            don't fork [debug [more]]\n"
           "    -h                  this help\n";
}
