// Any datagram handled by the server against a fixed host database: the
// plan it returns must stay within the receive buffer and point into it.
#include "boot/common/boot_log.h"
#include "boot/common/bootp.h"
#include "boot/server/host_database.h"
#include "boot/server/host_table_reader.h"
#include "boot/server/request_handler.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

namespace {

const char *const table[] = {
    ".t:sm=255.255.255.0:gw=10.0.0.1,10.0.0.2:ds=10.0.0.3:hn:bs:dn=lab:T200=\"x\":T201=01.02:",
    "a:tc=.t:ha=0800200a0b0c:ip=10.0.0.5:hd=/tmp:bf=boot:to=3600:",
    "b:tc=.t:ht=6:ha=1000045030d0:ip=10.0.0.6:ef=/ext:mw=5:",
    "c:ip=10.0.0.7:ms=1024:vm=cmu:ra=10.0.0.9:sa=10.0.0.1:td=/tmp:",
    "d:ht=2:ha=01:ip=10.0.0.8:ts=10.0.0.1,10.0.0.2,10.0.0.3:ns=10.0.0.4:",
};

const boot_interface interfaces[] = {
    {"eth0", {htonl(0x0a000001)}},    // 10.0.0.1
};

const boot_interface *facing(struct in_addr a)
{
    return find_interface_among(interfaces, 1, a);
}

// Boot files without the file system: a path of odd length is a readable
// file of that many bytes, so both names a client may be given are reached.
long odd_paths_exist(const char *path)
{
    size_t n = std::strlen(path);
    return n % 2 ? static_cast<long>(n) : -1;
}

// Every message path taken, none written (log_setup(0) without syslog).
const server_identity self = {"fuzz", {htonl(0x0a0000fe)}, htons(67), htons(68), 3};
const request_lookups look = {find_host_by_hwaddr, find_host_by_ip, facing, odd_paths_exist};

// The entries name only addresses: building them never asks a resolver.
bool build_table()
{
    log_setup(0);
    init_host_tables();
    for (const char *entry : table) {
        host_entry *e = parse_host_entry(entry);
        complete_host_entry(e);
        insert_host(e);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = build_table();
    (void)ready;
    static uint8_t packet[bootp_buffer_size];
    if (size < bootp_min_size || size > sizeof packet)
        return 0;
    std::memcpy(packet, data, size);
    reply_plan plan = handle_datagram(packet, static_cast<int>(size), 1, self, look);
    if (!plan.send)
        return 0;
    if (plan.bytes != packet || plan.length < static_cast<int>(bootp_min_size) ||
        plan.length > static_cast<int>(sizeof packet))
        __builtin_trap();
    if (plan.set_neighbour && (plan.neighbour_hw != packet + bootp_off_chaddr ||
                               plan.neighbour_len < 0 || plan.neighbour_len > 8))
        __builtin_trap();
    // A broadcast sets no neighbour entry and leaves by a known interface.
    if (plan.broadcast && (plan.set_neighbour || plan.to.s_addr != htonl(INADDR_BROADCAST) ||
                           (plan.via != nullptr && plan.via != &interfaces[0])))
        __builtin_trap();
    volatile uint8_t sink = plan.bytes[plan.length - 1];
    (void)sink;
    return 0;
}
