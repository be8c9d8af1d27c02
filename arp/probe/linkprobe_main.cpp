#include "arp/probe/linkprobe_main.h"

#include <sys/select.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arp/probe/capture_handle.h"
#include "arp/probe/interface_choice.h"
#include "arp/probe/link_context.h"
#include "arp/probe/mac_text.h"
#include "arp/probe/option_parser.h"
#include "arp/probe/privilege_drop.h"
#include "arp/probe/probe_frames.h"
#include "arp/probe/probe_state.h"
#include "arp/probe/receive_window.h"
#include "arp/probe/reply_output.h"
#include "arp/probe/target_setup.h"
#include "platform/capture_immediate/capture_immediate.h"

namespace {

probe_state the_probe;

extern "C" void on_interrupt(int)
{
    the_probe.settings.stop_requested = 1;
}

int status_of(step_result r)
{
    return r == step_result::exit_success ? 0 : 1;
}

// Everything between the target and the first probe; 0, or the exit status.
int prepare_link(probe_state &st)
{
    probe_settings &s = st.settings;
    if (!s.interface_name && choose_interface(s, stderr) != step_result::proceed)
        return 1;
    const char *ifname = s.interface_name->c_str();
    if (open_link_context(st, ifname, stdout, stderr) < 0)
        return 1;
    if (open_capture(st, ifname, stderr) != step_result::proceed)
        return 1;

    drop_privileges(s.verbosity, stdout);

    pcap_t *p = st.capture.get();
    char errbuf[PCAP_ERRBUF_SIZE] = "";
    if (pcap_setnonblock(p, 1, errbuf) < 0) {
        std::fprintf(stderr, "linkprobe: pcap_set_nonblock(): %s\n", errbuf);
        return 1;
    }
    int fd = pcap_get_selectable_fd(p);
    if (s.verbosity > 1)
        std::printf("linkprobe: pcap_get_selectable_fd(): %d\n", fd);
    if (fd < 0 || fd >= FD_SETSIZE) {
        std::fprintf(stderr, "linkprobe: pcap_get_selectable_fd(): %d cannot be waited on\n", fd);
        return 1;
    }
    if (capture_set_immediate(pcap_fileno(p), 1) < 0)
        std::fprintf(stderr, "linkprobe: ioctl(fd,BIOCIMMEDIATE, 1) failed, continuing anyway, "
                             "YMMV: %s\n", std::strerror(errno));
    if (install_capture_filter(p, s.probe_mode, stderr) < 0)
        return 1;

    if (!s.source_mac_given) {
        const libnet_ether_addr *hw = libnet_get_hwaddr(st.link.get());
        if (!hw) {
            std::fprintf(stderr, "linkprobe: libnet_get_hwaddr(): %s\n",
                         libnet_geterror(st.link.get()));
            return 1;
        }
        std::memcpy(s.source_mac, hw->ether_addr_octet, mac_len);
    }
    if (!s.source_ip_given) {
        s.source_ip = libnet_get_ipaddr4(st.link.get());
        if (s.source_ip == ipv4_all_ones) {
            std::fprintf(stderr, "linkprobe: Unable to get the IPv4 address of interface %s:\n"
                                 "linkprobe: %slinkprobe: Use -S to specify address manually.\n",
                         ifname, libnet_geterror(st.link.get()));
            return 1;
        }
    }
    return 0;
}

void run_probes(probe_state &st)
{
    probe_settings &s = st.settings;
    for (uint32_t i = 0; i < s.probe_limit && !s.stop_requested; i++) {
        send_probe(st, i, stdout, stderr);
        run_receive_window(st, stdout, stderr);
    }
}

} // namespace

int linkprobe_main(int argc, char *argv[])
{
    probe_state &st = the_probe;
    probe_settings &s = st.settings;
    link_hooks_context hook_context{&st, stdout, stderr};
    const probe_hooks hooks = make_link_hooks(hook_context);

    int first_operand = argc;
    step_result r = parse_options(argc, argv, s, hooks, stdout, stderr, &first_operand);
    if (r != step_result::proceed)
        return status_of(r);

    if (s.verbosity > 1) {
        timespec res = {0, 0};
        clock_getres(CLOCK_MONOTONIC, &res);
        std::printf("linkprobe: clock_getres() = %ld %ld\n", static_cast<long>(res.tv_sec),
                    res.tv_nsec);
    }
    if (s.output_style == output_style_t::dots)
        std::setvbuf(stdout, nullptr, _IONBF, 0);

    r = settle_target(s, argc, argv, first_operand, hooks, stdout, stderr);
    if (r != step_result::proceed)
        return status_of(r);

    if (int status = prepare_link(st))
        return status;

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);

    if (s.verbosity >= 1) {
        char quad[16], mac[mac_text_size];
        std::printf("This box:   Interface: %s  IP: %s   MAC address: %s\n",
                    s.interface_name->c_str(), dotted_quad(libnet_get_ipaddr4(st.link.get()), quad),
                    format_mac(s.source_mac, mac));
    }
    if (s.output_style == output_style_t::normal)
        std::printf("LINKPROBE %s\n", s.target_text.c_str());

    run_probes(st);
    print_statistics(s, st.run, stdout);
    std::fflush(stdout);
    return exit_status(s, st.run);
}
