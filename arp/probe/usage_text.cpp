#include "arp/probe/usage_text.h"

static const char usage_lines[] =
    "usage: linkprobe [ -0aAbdDeFpPqrRuUv ] [ -w <us> ] [ -W <sec> ] [ -S <host/ip> ]\n"
    "              [ -T <host/ip ] [ -s <MAC> ] [ -t <MAC> ] [ -c <count> ]\n"
    "              [ -C <count> ] [ -i <interface> ] [ -m <type> ] <host/ip/MAC | -B>\n";

// Option at column 5, description from column 12; an option whose argument
// name reaches column 12 stands on a line of its own.
static const char help_block[] =
    "\nOptions:\n"
    "    -0     Use 0.0.0.0 as source IP address (a probe that leaves no trace\n"
    "           in the neighbours' ARP caches).\n"
    "    -a     Audible: beep on every reply.\n"
    "    -A     Only count replies from the MAC given with -t (IP ping) or\n"
    "           from the IP address given with -T (MAC ping).\n"
    "    -b     Use 255.255.255.255 as source IP address.\n"
    "    -B     Use 255.255.255.255 as target IP address.\n"
    "    -c count\n"
    "           Send only count probes.\n"
    "    -C count\n"
    "           Stop after count replies.\n"
    "    -d     Find duplicates: exit with status 1 if two different MACs\n"
    "           answer, 0 if not. Sends 3 probes unless -c is given; without\n"
    "           a target, checks the interface's own address.\n"
    "    -D     Display line state: '!' for a reply, '.' for no reply.\n"
    "    -e     Like -a, but beep when there is no reply.\n"
    "    -F     Do not guess the interface from the target address.\n"
    "    -h     Print the short usage and exit.\n"
    "    -i interface\n"
    "           Use the named interface (no aliases).\n"
    "    -m type\n"
    "           Capture time-stamp type (a libpcap type name).\n"
    "    -q     Quiet: print nothing; the exit status tells the result.\n"
    "    -r     Raw output: only the replier's MAC (IP ping) or IP address\n"
    "           (MAC ping). Together with -R, both.\n"
    "    -R     Raw output of the other address: the replier's IP address\n"
    "           (IP ping) or MAC (MAC ping). Together with -r, both.\n"
    "    -s MAC Source MAC address (you may also need -p).\n"
    "    -S IP  Source IP address (-0 and -b name 0.0.0.0 and the broadcast).\n"
    "    -t MAC Destination MAC address of the ARP probes (IP ping only).\n"
    "    -T IP  Destination IP address of the echo requests (MAC ping only;\n"
    "           default 255.255.255.255, which -B names).\n"
    "    -p     Put the interface into promiscuous mode.\n"
    "    -P     Send ARP replies instead of requests.\n"
    "    -u     Show the index of the probe each reply answers (\"index/sent\").\n"
    "    -U     Unsolicited ARP: target MAC ff:ff:ff:ff:ff:ff in the probe.\n"
    "    -v     Verbose; repeat for more detail.\n"
    "    -w count\n"
    "           Time to wait for replies after each probe, in microseconds\n"
    "           (default 1000000).\n"
    "    -W count\n"
    "           The same wait in seconds; fractions allowed.\n";

void print_usage(FILE *out, bool more_info)
{
    std::fputs(usage_lines, out);
    if (more_info)
        std::fputs("For complete usage info, use --help or check the manpage.\n", out);
}

const program_usage linkprobe_usage{"linkprobe", usage_lines, help_block};
