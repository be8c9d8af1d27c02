#include "boot/server/table_check.h"

#include "boot/common/boot_log.h"
#include "boot/server/host_database.h"
#include "boot/server/host_table_reader.h"
#include "platform/owners/owners.h"

#include <syslog.h>

#include <ctime>

void print_check_summary(FILE *out, const table_reading &reading)
{
    std::fprintf(out, "%s: %d entries read, %d refused\n", reading.path, reading.entries, reading.refused);
}

int check_host_table(const char *path, table_output what, FILE *out, FILE *problems)
{
    file_owner fp(std::fopen(path, "r"));
    if (!fp) {
        log_msg(LOG_ERR, "error opening \"%s\": %s", path, errno_text());
        return 1;
    }
    table_reading reading;
    reading.path = path;
    reading.report_to = problems;
    read_host_table(fp.get(), reading);
    bool unreadable = std::ferror(fp.get()) != 0;
    if (unreadable)
        log_msg(LOG_ERR, "error reading \"%s\": %s", path, errno_text());
    if (what == table_output::summary)
        print_check_summary(out, reading);
    else
        write_host_dump(out, path, time(nullptr));
    std::fflush(problems);
    return unreadable || reading.refused > 0 ? 1 : 0;
}
