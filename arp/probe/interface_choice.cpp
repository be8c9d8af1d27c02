#include "arp/probe/interface_choice.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pcap/pcap.h>

#include <cerrno>
#include <cstring>

#include "arp/probe/target_setup.h"

bool guess_interface(const ifaddrs *list, uint32_t target_ip, int verbosity, FILE *log,
                     char name[interface_name_size], std::string &error)
{
    const ifaddrs *best = nullptr;
    uint32_t best_mask = 0;
    for (const ifaddrs *ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!(ifa->ifa_flags & IFF_UP) || !ifa->ifa_addr || !ifa->ifa_netmask || !ifa->ifa_name)
            continue;
        if (ifa->ifa_addr->sa_family != AF_INET)
            continue;
        if (ifa->ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT))
            continue;
        uint32_t addr = reinterpret_cast<const sockaddr_in *>(ifa->ifa_addr)->sin_addr.s_addr;
        uint32_t mask = reinterpret_cast<const sockaddr_in *>(ifa->ifa_netmask)->sin_addr.s_addr;
        if ((addr & mask) != (target_ip & mask))
            continue;
        if (!best || ntohl(mask) > best_mask) {
            best = ifa;
            best_mask = ntohl(mask);
        }
    }
    if (!best) {
        char quad[16];
        if (verbosity > 1)
            std::fprintf(log, "linkprobe: no interface has a network holding %s\n",
                         dotted_quad(target_ip, quad));
        error = std::string("no interface found on the network of ") + dotted_quad(target_ip, quad);
        return false;
    }
    std::snprintf(name, interface_name_size, "%s", best->ifa_name);
    if (verbosity >= 1)
        std::fprintf(log, "linkprobe: autodetected interface %s\n", name);
    return true;
}

// pcap_lookupdev is the call for "the default device"; libpcap marks it
// deprecated in favour of the first entry of pcap_findalldevs, which is what
// it returns.
static const char *default_device(char errbuf[PCAP_ERRBUF_SIZE])
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return pcap_lookupdev(errbuf);
#pragma GCC diagnostic pop
}

step_result choose_interface(probe_settings &s, FILE *err)
{
    char name[interface_name_size] = "";
    bool found = false;

    if (!s.no_interface_guess) {
        std::string error;
        ifaddrs *list = nullptr;
        if (getifaddrs(&list) < 0) {
            error = std::string("getifaddrs(): ") + std::strerror(errno);
            if (s.verbosity >= 1)
                std::fprintf(err, "linkprobe: %s\n", error.c_str());
        } else {
            found = guess_interface(list, s.target_ip, s.verbosity, err, name, error);
            freeifaddrs(list);
        }
        if (found)
            s.interface_name = name;
        else
            std::fprintf(err, "linkprobe: lookup dev: %s\n", error.c_str());
    }

    if (!found) {
        char errbuf[PCAP_ERRBUF_SIZE] = "";
        const char *dev = default_device(errbuf);
        if (!dev) {
            std::fprintf(err, "linkprobe: Gave up looking for interface to use: %s\n", errbuf);
            return step_result::exit_failure;
        }
        s.interface_name = dev;
        if (!s.no_interface_guess)
            std::fprintf(err, "linkprobe: Unable to automatically find interface to use. Is it on "
                              "the local LAN?\nlinkprobe: Use -i to manually specify interface. "
                              "Guessing interface %s.\n", dev);
    }

    if (*s.interface_name == "ipsec" || *s.interface_name == "lo") {
        std::fprintf(err, "linkprobe: Um.. %s looks like the wrong interface to use. Is it? "
                          "(-i switch)\n", s.interface_name->c_str());
        std::fprintf(err, "linkprobe: using it anyway this time\n");
    }
    return step_result::proceed;
}
