#include "arp/probe/option_parser.h"

#include <unistd.h>

#include <cstring>

#include "arp/probe/mac_text.h"
#include "arp/probe/number_text.h"
#include "arp/probe/usage_text.h"
#include "platform/program/long_options.h"

static const char option_string[] = "0aAbBC:c:dDeFhi:I:m:pPqrRs:S:t:T:uUvw:W:";

// -c, -C and -w: a count, or the option named with the value refused.
static bool take_count(char option, const char *text, uint32_t *value, FILE *err)
{
    std::optional<uint32_t> v = scan_count(text);
    if (!v) {
        std::fprintf(err, "linkprobe: -%c %s: not a whole number from 0 to %u\n", option, text,
                     largest_setting);
        return false;
    }
    *value = *v;
    return true;
}

// -S and -T: open the context on the interface named so far, then resolve.
static int resolve_now(const probe_settings &s, const probe_hooks &hooks, const char *host,
                       uint32_t *addr)
{
    if (hooks.open_link(hooks.ctx, s, s.interface_name ? s.interface_name->c_str() : nullptr) < 0)
        return -1;
    *addr = hooks.resolve(hooks.ctx, host);
    return 0;
}

step_result parse_options(int argc, char *argv[], probe_settings &s, const probe_hooks &hooks,
                          FILE *out, FILE *err, int *first_operand)
{
    // --help, --version and unknown long options, before any other check.
    int long_argc = argc;
    int status = take_long_options(long_argc, argv, linkprobe_usage, nullptr, 0, out, err);
    if (status != long_options_proceed)
        return status == 0 ? step_result::exit_success : step_result::exit_failure;

    optind = 0;   // full re-initialisation of getopt
    int c;
    while ((c = getopt(argc, argv, option_string)) != -1) {
        switch (c) {
        case '0':
            s.source_ip = 0;
            s.source_ip_given = true;
            break;
        case 'a':
            s.beep_on_reply = true;
            break;
        case 'A':
            s.match_requested_only = true;
            break;
        case 'b':
            s.source_ip = ipv4_all_ones;
            s.source_ip_given = true;
            break;
        case 'B':
            s.target_ip = ipv4_all_ones;
            s.target_ip_preset = true;
            break;
        case 'c':
            if (!take_count('c', optarg, &s.probe_limit, err))
                return step_result::exit_failure;
            s.probe_limit_given = true;
            break;
        case 'C': {
            uint32_t limit;
            if (!take_count('C', optarg, &limit, err))
                return step_result::exit_failure;
            s.reply_limit = limit;
            break;
        }
        case 'd':
            s.find_duplicates = true;
            break;
        case 'D':
            s.output_style = output_style_t::dots;
            break;
        case 'e':
            s.beep_on_silence = true;
            break;
        case 'F':
            s.no_interface_guess = true;
            break;
        case 'h':
            print_usage(out, true);
            return step_result::exit_success;
        case 'i':
            if (std::strchr(optarg, ':')) {
                std::fprintf(err, "linkprobe: If you're trying to feed me an interface alias "
                                  "then you don't really\nknow what this programs does, do you?\n"
                                  "Use -I if you really mean it (undocumented on purpose)\n");
                return step_result::exit_failure;
            }
            s.interface_name = optarg;
            break;
        case 'I':
            s.interface_name = optarg;
            break;
        case 'm':
            s.timestamp_type = optarg;
            break;
        case 'p':
            s.promiscuous = true;
            break;
        case 'P':
            s.send_replies = true;
            break;
        case 'q':
            s.output_style = output_style_t::quiet;
            break;
        case 'r':
            s.output_style = s.output_style == output_style_t::raw_other ? output_style_t::raw_both
                                                                          : output_style_t::raw;
            break;
        case 'R':
            s.output_style = s.output_style == output_style_t::raw ? output_style_t::raw_both
                                                                    : output_style_t::raw_other;
            break;
        case 's':
            if (parse_mac(optarg, s.source_mac) < 0) {
                std::fprintf(err, "linkprobe: Weird MAC addr %s\n", optarg);
                return step_result::exit_failure;
            }
            s.source_mac_given = true;
            break;
        case 'S': {
            uint32_t addr;
            if (resolve_now(s, hooks, optarg, &addr) < 0)
                return step_result::exit_failure;
            if (addr == ipv4_all_ones) {
                std::fprintf(err, "linkprobe: Can't resolve %s, or %s is broadcast. "
                                  "If it is, use -b instead of -S\n", optarg, optarg);
                return step_result::exit_failure;
            }
            s.source_ip = addr;
            s.source_ip_given = true;
            break;
        }
        case 't':
            if (s.probe_mode == probe_mode_t::mac_probe) {
                std::fprintf(err, "linkprobe: -t can only be used in IP ping mode\n");
                return step_result::exit_failure;
            }
            if (parse_mac(optarg, s.target_mac) < 0) {
                std::fprintf(err, "Illegal MAC addr %s\n", optarg);
                return step_result::exit_failure;
            }
            s.probe_mode = probe_mode_t::ip_probe;
            break;
        case 'T': {
            if (s.probe_mode == probe_mode_t::ip_probe) {
                std::fprintf(err, "linkprobe: -T can only be used in MAC ping mode\n");
                return step_result::exit_failure;
            }
            uint32_t addr;
            if (resolve_now(s, hooks, optarg, &addr) < 0)
                return step_result::exit_failure;
            if (addr == ipv4_all_ones) {
                std::fprintf(err, "linkprobe: Can't resolve %s, or %s is broadcast. "
                                  "If it is, use -B instead of -T\n", optarg, optarg);
                return step_result::exit_failure;
            }
            s.target_ip = addr;
            s.probe_mode = probe_mode_t::mac_probe;
            break;
        }
        case 'u':
            s.show_sent_count = true;
            break;
        case 'U':
            if (s.probe_mode == probe_mode_t::mac_probe) {
                std::fprintf(err, "linkprobe: -U can only be used in IP ping mode\n");
                return step_result::exit_failure;
            }
            s.unsolicited = true;
            break;
        case 'v':
            s.verbosity++;
            break;
        case 'w':
            if (!take_count('w', optarg, &s.wait_us, err))
                return step_result::exit_failure;
            break;
        case 'W': {
            std::optional<uint32_t> us = scan_seconds_as_us(optarg);
            if (!us) {
                std::fprintf(err, "linkprobe: -W %s: not a number of seconds from 0 to %u.%06u\n",
                             optarg, largest_setting / 1000000, largest_setting % 1000000);
                return step_result::exit_failure;
            }
            s.wait_us = *us;
            break;
        }
        default:
            print_usage(out, true);
            return step_result::exit_failure;
        }
    }
    *first_operand = optind;
    return step_result::proceed;
}
