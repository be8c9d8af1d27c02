#include "arp/probe/target_setup.h"

#include <arpa/inet.h>

#include "arp/probe/mac_text.h"
#include "arp/probe/usage_text.h"

constexpr uint32_t duplicate_check_probes = 3;

const char *dotted_quad(uint32_t addr, char buf[16])
{
    in_addr a;
    a.s_addr = addr;
    return inet_ntop(AF_INET, &a, buf, 16);
}

static const char *interface_or_null(const probe_settings &s)
{
    return s.interface_name ? s.interface_name->c_str() : nullptr;
}

step_result settle_target(probe_settings &s, int argc, char *const argv[], int first_operand,
                          const probe_hooks &hooks, FILE *out, FILE *err)
{
    char quad[16];
    if (s.find_duplicates && !s.probe_limit_given)
        s.probe_limit = duplicate_check_probes;

    int operands = argc - first_operand;
    const char *operand = operands > 0 ? argv[first_operand] : nullptr;

    if (s.find_duplicates && !operand) {
        s.target_ip_preset = true;
        if (hooks.open_link(hooks.ctx, s, interface_or_null(s)) < 0)
            return step_result::exit_failure;
        s.target_ip = hooks.own_ipv4(hooks.ctx);
        if (s.verbosity >= 1)
            std::fprintf(out, "defaulting to checking dup for %s\n", dotted_quad(s.target_ip, quad));
    }

    if (s.probe_mode == probe_mode_t::unset && operands == 1)
        s.probe_mode = is_mac_text(operand) ? probe_mode_t::mac_probe : probe_mode_t::ip_probe;
    else if (operands != 1 && s.target_ip_preset && s.probe_mode != probe_mode_t::mac_probe) {
        // Also when -t has already chosen IP probe: -B and -d name the target.
        s.probe_mode = probe_mode_t::ip_probe;
        s.target_text = dotted_quad(s.target_ip, quad);
    }

    if ((!operand && s.target_text.empty()) || s.probe_mode == probe_mode_t::unset) {
        print_usage(out, true);
        return step_result::exit_failure;
    }

    if (hooks.open_link(hooks.ctx, s, interface_or_null(s)) < 0)
        return step_result::exit_failure;

    if (s.probe_mode == probe_mode_t::ip_probe) {
        if (!s.target_ip_preset) {
            if (is_mac_text(operand)) {
                std::fprintf(err, "linkprobe: Options given only apply to IP ping, but MAC "
                                  "address given as argument\n");
                return step_result::exit_failure;
            }
            uint32_t addr = hooks.resolve(hooks.ctx, operand);
            if (addr == ipv4_all_ones) {
                std::fprintf(err, "linkprobe: Can't resolve %s\n", operand);
                return step_result::exit_failure;
            }
            s.target_ip = addr;
        }
        // An operand beside -B or -d is not the target: name the address probed.
        s.target_text = dotted_quad(s.target_ip, quad);
    } else {
        if (operands > 1) {
            print_usage(out, true);
            return step_result::exit_failure;
        }
        if (!is_mac_text(operand)) {
            std::fprintf(err, "linkprobe: Options given only apply to MAC ping, but no MAC "
                              "address given as argument\n");
            return step_result::exit_failure;
        }
        if (parse_mac(operand, s.target_mac) < 0) {
            std::fprintf(err, "linkprobe: Illegal mac addr %s\n", operand);
            return step_result::exit_failure;
        }
        s.target_text = operand;
    }
    return step_result::proceed;
}
