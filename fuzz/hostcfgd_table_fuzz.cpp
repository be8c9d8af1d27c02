// Any host-table text read as the server reads its file: every entry read,
// parsed, completed and inserted, each problem reported; each entry of the
// tables looked up again by its keys, then the database dumped and cleared.
#include "boot/common/boot_log.h"
#include "boot/server/host_database.h"
#include "boot/server/host_table_reader.h"
#include "boot/server/tag_values.h"
#include "platform/owners/owners.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        init_host_tables();
        // Names stay unknown: a fuzzer must never reach the resolver.
        table_lookups = {[](const char *, struct in_addr *) { return false; },
                         [](const char *, uint8_t *) { return false; }};
        log_setup(0); // quiet: no syslog, nothing on standard error
        return true;
    }();
    (void)ready;
    file_owner fp(fmemopen(const_cast<uint8_t *>(data), size, "r"));
    if (!fp)
        return 0;
    // Read as the server reads its file, each problem reported.
    file_owner out(std::fopen("/dev/null", "w"));
    table_reading reading;
    reading.path = "fuzz";
    reading.report_to = out.get();
    read_host_table(fp.get(), reading);
    if (reading.refused < 0 || reading.refused > reading.entries)
        __builtin_trap();
    // Every entry the tables hold is found again through the indexes, by
    // its key (an entry of the same key read later may answer instead).
    for (void *p = hash_First(name_table); p; p = hash_Next(name_table)) {
        auto *e = static_cast<host_entry *>(p);
        host_entry *named = find_host_by_name(e->hostname->text);
        if (!named || std::strcmp(named->hostname->text, e->hostname->text) != 0)
            __builtin_trap();
        if (has(e, F_IADDR)) {
            host_entry *by_ip = find_host_by_ip(e->ip_addr);
            if (!by_ip || by_ip->ip_addr.s_addr != e->ip_addr.s_addr)
                __builtin_trap();
        }
        if (has(e, F_HTYPE) && has(e, F_HADDR)) {
            host_entry *by_hw = find_host_by_hwaddr(e->hw_type, e->hw_addr);
            if (!by_hw || by_hw->hw_type != e->hw_type ||
                std::memcmp(by_hw->hw_addr, e->hw_addr, hwtype_length(e->hw_type)) != 0)
                __builtin_trap();
        }
    }
    write_host_dump(out.get(), "/dev/null", 0);
    clear_host_tables();
    return 0;
}
