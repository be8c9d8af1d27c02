// Owners of pcap and libnet handles. Apart from owners.h because pcap's
// header defines the packet-filter structures that platform/bpf defines too.
#pragma once

#include <libnet.h>
#include <pcap/pcap.h>

#include <memory>

struct pcap_closer {
    void operator()(pcap_t *p) const { pcap_close(p); }
};
struct libnet_closer {
    void operator()(libnet_t *l) const { libnet_destroy(l); }
};

using pcap_owner = std::unique_ptr<pcap_t, pcap_closer>;
using libnet_owner = std::unique_ptr<libnet_t, libnet_closer>;
