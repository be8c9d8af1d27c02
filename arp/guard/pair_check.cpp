#include "arp/guard/pair_check.h"

#include <libnet.h>

#include "arp/guard/guard_log.h"
#include "arp/guard/guard_options.h"
#include "arp/guard/pair_table.h"

int check_pair_file(guard_state &g, FILE *out)
{
    // Only the file is read (the own pair needs the interface); a file that
    // cannot be read is said on standard error.
    g.echo_errors = true;
    g.reading.report = out;
    int rc = read_ethers_file(g);
    g.reading.report = nullptr;
    if (rc < 0)
        return 1;
    std::fprintf(out, "%s: %d entries read, %d refused\n", g.opt.ethers_file.c_str(), g.reading.entries,
                 g.reading.refused);
    return g.reading.refused > 0 ? 1 : 0;
}

int check_main(guard_state &g, int argc, char **argv)
{
    int status = parse_check_options(g, argc, argv, stdout);
    if (status >= 0)
        return status;
    // Host names resolve as in the daemon, through a libnet context that
    // injects nothing (and so needs no privilege).
    char errbuf[LIBNET_ERRBUF_SIZE] = "";
    g.net.reset(libnet_init(LIBNET_NONE, nullptr, errbuf));
    if (!g.net) {
        log_message(g, LOG_ERROR, errbuf, "", true);
        return 1;
    }
    return check_pair_file(g, stdout);
}
