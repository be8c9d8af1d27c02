#include "arp/probe/capture_handle.h"

#include <cstring>
#include <string>

constexpr size_t capture_error_size = 256;
constexpr size_t device_path_size = 1024;

namespace {

enum class attempt_result { opened, failed, fatal };

void set_error(std::string &error, const char *format, const char *a, const char *b = nullptr)
{
    char buf[capture_error_size];
    std::snprintf(buf, sizeof buf, format, a, b);
    error = buf;
}

void list_timestamp_types(pcap_t *p, FILE *err)
{
    int *types = nullptr;
    int n = pcap_list_tstamp_types(p, &types);
    if (n < 0) {
        std::fprintf(err, "linkprobe: pcap_list_tstamp_types() failed\n");
        return;
    }
    std::fprintf(err, "Timestamp types:\n");
    std::fprintf(err, "  %-18s %s\n", "Name", "Description");
    for (int i = 0; i < n; i++) {
        const char *name = pcap_tstamp_type_val_to_name(types[i]);
        const char *description = pcap_tstamp_type_val_to_description(types[i]);
        std::fprintf(err, "  %-18s %s\n", name ? name : "?", description ? description : "?");
    }
    pcap_free_tstamp_types(types);
}

attempt_result try_open(probe_state &st, const char *device, std::string &error, FILE *err)
{
    const probe_settings &s = st.settings;
    char errbuf[PCAP_ERRBUF_SIZE] = "";
    pcap_owner p(pcap_create(device, errbuf));
    if (!p) {
        error.assign(errbuf, strnlen(errbuf, capture_error_size - 1));
        return attempt_result::failed;
    }
    int status;
    if ((status = pcap_set_snaplen(p.get(), capture_snapshot_length)) != 0) {
        set_error(error, "pcap_set_snaplen(): %s", pcap_statustostr(status));
        return attempt_result::failed;
    }
    if ((status = pcap_set_promisc(p.get(), s.promiscuous ? 1 : 0)) != 0) {
        set_error(error, "pcap_set_promisc(): %s", pcap_statustostr(status));
        return attempt_result::failed;
    }
    if ((status = pcap_set_timeout(p.get(), capture_timeout_ms)) != 0) {
        set_error(error, "pcap_set_timeout(): %s", pcap_statustostr(status));
        return attempt_result::failed;
    }
    if ((status = pcap_set_immediate_mode(p.get(), 1)) != 0 && s.verbosity >= 1)
        std::fprintf(err, "linkprobe: pcap_set_immediate_mode() failed: %s\n",
                     pcap_statustostr(status));
    if (s.timestamp_type) {
        const char *name = s.timestamp_type->c_str();
        int type = pcap_tstamp_type_name_to_val(name);
        if (type < 0) {
            std::fprintf(err, "linkprobe: Unknown timestamp type \"%s\"\n", name);
            return attempt_result::fatal;
        }
        if ((status = pcap_set_tstamp_type(p.get(), type)) != 0)
            std::fprintf(err, "linkprobe: Failed to set timestamp type \"%s\" (%d): %s\n", name,
                         type, pcap_statustostr(status));
    }
    if ((status = pcap_activate(p.get())) != 0) {
        // Errors leave their detail in the handle; warnings only have a code.
        const char *why = pcap_statustostr(status);
        if (status < 0 && *pcap_geterr(p.get()))
            why = pcap_geterr(p.get());
        if (s.timestamp_type)
            set_error(error, "pcap_activate(tstype=\"%s\"): %s. Try without setting timestamp type.",
                      s.timestamp_type->c_str(), why);
        else
            set_error(error, "pcap_activate(): %s", why);
        return attempt_result::failed;
    }
    if (s.verbosity > 1)
        list_timestamp_types(p.get(), err);
    st.capture = std::move(p);
    return attempt_result::opened;
}

} // namespace

step_result open_capture(probe_state &st, const char *ifname, FILE *err)
{
    static const char *const forms[] = {"%s", "/dev/%s", "/dev/net/%s"};
    std::string error;
    for (const char *form : forms) {
        char device[device_path_size];
        std::snprintf(device, sizeof device, form, ifname);
        switch (try_open(st, device, error, err)) {
        case attempt_result::opened:
            return step_result::proceed;
        case attempt_result::fatal:
            return step_result::exit_failure;
        case attempt_result::failed:
            break;
        }
    }
    // Once more under the plain name, so that the error names the interface.
    switch (try_open(st, ifname, error, err)) {
    case attempt_result::opened:
        return step_result::proceed;
    case attempt_result::fatal:
        return step_result::exit_failure;
    case attempt_result::failed:
        break;
    }
    std::fprintf(err, "linkprobe: pcap_open_live(): %s\n", error.c_str());
    return step_result::exit_failure;
}

int install_capture_filter(pcap_t *p, probe_mode_t mode, FILE *err)
{
    bpf_program program;
    const char *expression = mode == probe_mode_t::ip_probe ? "arp" : "icmp";
    if (pcap_compile(p, &program, expression, 0, PCAP_NETMASK_UNKNOWN) < 0) {
        std::fprintf(err, "linkprobe: pcap_compile(): error\n");
        return -1;
    }
    int rc = pcap_setfilter(p, &program);
    pcap_freecode(&program);
    if (rc < 0) {
        std::fprintf(err, "linkprobe: pcap_setfilter(): error\n");
        return -1;
    }
    return 0;
}
