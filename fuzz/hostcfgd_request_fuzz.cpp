// Any datagram handled by the server against a fixed host database, with
// the reply captured instead of sent.
#include "boot/common/report.h"
#include "boot/server/host_database.h"
#include "boot/server/host_table_reader.h"
#include "boot/server/request_handler.h"
#include "boot/server/server_state.h"
#include "boot/server/tag_eval.h"
#include "boot/server/tag_values.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

static int capture(const uint8_t *packet, int length, struct in_addr, uint16_t)
{
    if (length < 300 || length > 1536)
        __builtin_trap();
    volatile uint8_t sink = packet[length - 1];
    (void)sink;
    return 0;
}
static int no_arp(struct in_addr, const uint8_t *, int) { return 0; }
static bool no_interface(struct in_addr, struct in_addr *) { return false; }

static const char *const table[] = {
    ".t:sm=255.255.255.0:gw=10.0.0.1,10.0.0.2:ds=10.0.0.3:hn:bs:dn=lab:T200=\"x\":T201=01.02:",
    "a:tc=.t:ha=0800200a0b0c:ip=10.0.0.5:hd=/tmp:bf=boot:to=3600:",
    "b:tc=.t:ht=6:ha=1000045030d0:ip=10.0.0.6:ef=/ext:mw=5:",
    "c:ip=10.0.0.7:ms=1024:vm=cmu:ra=10.0.0.9:sa=10.0.0.1:td=/tmp:",
    "d:ht=2:ha=01:ip=10.0.0.8:ts=10.0.0.1,10.0.0.2,10.0.0.3:ns=10.0.0.4:",
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        log_setup(0); // quiet: no syslog, nothing on standard error
        init_host_tables();
        find_template = find_host_by_name;
        // Names stay unknown: a fuzzer must never reach the resolver.
        table_lookups = {[](const char *, struct in_addr *) { return false; },
                         [](const char *, uint8_t *) { return false; }};
        for (const char *entry : table) {
            host_entry *e = parse_host_entry(entry);
            complete_host_entry(e);
            insert_host(e);
        }
        bootp_link = {capture, no_arp, no_interface};
        std::strcpy(server_name, "fuzz");
        return true;
    }();
    (void)ready;
    if (size < 300 || size > sizeof packet_buffer)
        return 0;
    std::memset(packet_buffer, 0, sizeof packet_buffer);
    std::memcpy(packet_buffer, data, size);
    packet_length = static_cast<int>(size);
    if (packet_buffer[0] == 1)
        answer_request();
    else if (packet_buffer[0] == 2)
        forward_reply();
    return 0;
}
