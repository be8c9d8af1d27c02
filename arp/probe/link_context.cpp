#include "arp/probe/link_context.h"

#include <unistd.h>

#include <cstring>
#include <string>

static const char loopback_name[] = "lo";

// One libnet_init; on failure the error text, without trailing newlines.
static libnet_owner init_link(const char *ifname, std::string &error)
{
    char errbuf[LIBNET_ERRBUF_SIZE] = "";
    libnet_owner l(libnet_init(LIBNET_LINK, ifname, errbuf));
    if (!l) {
        errbuf[LIBNET_ERRBUF_SIZE - 1] = '\0';
        size_t n = std::strlen(errbuf);
        while (n > 0 && errbuf[n - 1] == '\n')
            errbuf[--n] = '\0';
        error = errbuf;
    }
    return l;
}

static void report_init_failure(const char *ifname, const std::string &error, FILE *err)
{
    std::fprintf(err, "linkprobe: libnet_init(LIBNET_LINK, %s): %s\n", ifname, error.c_str());
    if (getuid() != 0 && geteuid() != 0)
        std::fprintf(err, "linkprobe: you may need to run as root\n");
}

int open_link_context(probe_state &st, const char *ifname, FILE *out, FILE *err)
{
    st.link.reset();
    if (st.settings.verbosity > 1)
        std::fprintf(out, "linkprobe: libnet_init(%s)\n", ifname ? ifname : "<null>");

    std::string error;
    st.link = init_link(ifname, error);
    if (st.link)
        return 0;
    if (ifname) {
        report_init_failure(ifname, error, err);
        return -1;
    }
    // No interface named and none found: the loopback interface will do for
    // resolving names until an interface is chosen.
    std::string quiet_error;
    if (st.settings.verbosity > 1)
        std::fprintf(out, "linkprobe: libnet_init(%s)\n", loopback_name);
    st.link = init_link(loopback_name, quiet_error);
    if (st.link)
        return 0;
    report_init_failure("<null>", error, err);
    return -1;
}

static int hook_open(void *ctx, const probe_settings &, const char *ifname)
{
    auto *c = static_cast<link_hooks_context *>(ctx);
    return open_link_context(*c->st, ifname, c->out, c->err);
}

static uint32_t hook_resolve(void *ctx, const char *host)
{
    auto *c = static_cast<link_hooks_context *>(ctx);
    // libnet takes a non-const name but does not write to it.
    return libnet_name2addr4(c->st->link.get(), const_cast<char *>(host), LIBNET_RESOLVE);
}

static uint32_t hook_own_ipv4(void *ctx)
{
    auto *c = static_cast<link_hooks_context *>(ctx);
    return libnet_get_ipaddr4(c->st->link.get());
}

probe_hooks make_link_hooks(link_hooks_context &ctx)
{
    return probe_hooks{&ctx, hook_open, hook_resolve, hook_own_ipv4};
}
