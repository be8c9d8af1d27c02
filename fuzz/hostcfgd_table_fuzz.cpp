// Any host-table text: every entry read, parsed, completed and inserted,
// then the database dumped and cleared.
#include "boot/common/boot_log.h"
#include "boot/server/entry_text.h"
#include "boot/server/host_database.h"
#include "boot/server/host_table_reader.h"
#include "boot/server/tag_values.h"
#include "platform/owners/owners.h"

#include <cstdint>
#include <cstdio>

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
    char buffer[entry_buffer_size];
    while (read_entry(fp.get(), buffer, sizeof buffer) >= 0) {
        host_entry *e = parse_host_entry(buffer);
        if (!e)
            continue;
        complete_host_entry(e);
        insert_host(e);
    }
    file_owner out(std::fopen("/dev/null", "w"));
    write_host_dump(out.get(), "/dev/null", 0);
    clear_host_tables();
    return 0;
}
