#include "boot/server/host_table_reader.h"

#include "boot/common/boot_log.h"
#include "boot/server/entry_text.h"
#include "boot/server/file_watch.h"
#include "boot/server/host_database.h"
#include "boot/server/table_problems.h"
#include "boot/server/tag_eval.h"
#include "boot/server/tag_values.h"
#include "platform/owners/owners.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <ctime>

const char *host_table_path = "/etc/bootptab";

// What the reader keeps between reads.
struct table_reader_state {
    struct timespec last_read_mtime = {};   // zero before the first read
    bool read_before = false;
    bool found = true;        // the last status call found the file
    // The watch generation in which the file was last found as read (0:
    // none); while it lasts, nothing has happened to the file.
    uint64_t watched = 0;
};
static table_reader_state reader;

// Moves the cursor just past the next colon, or onto the terminating NUL.
static void adjust(const char **cursor)
{
    const char *p = std::strchr(*cursor, ':');
    *cursor = p ? p + 1 : *cursor + std::strlen(*cursor);
}

// The fields after the name are separated by blanks, or a quote is left
// open in the name: the code of that mistake, with the tag name set, or 0.
static int name_fault(const char *text, char *name)
{
    field_faults faults = scan_field(text);
    current_tagname[0] = '\0';
    if (faults.open_quote)
        return E_OPEN_QUOTE;
    if (!faults.blank_separated)
        return 0;
    // The entry is named by its first word, the mistake by the next tag.
    name[std::strcspn(name, " \t\n")] = '\0';
    std::snprintf(current_tagname, sizeof current_tagname, "%.*s",
                  static_cast<int>(std::strcspn(faults.blank_separated, "=@")), faults.blank_separated);
    return E_BAD_SYNTAX;
}

host_entry *parse_host_entry(const char *text)
{
    host_entry *e = new_host_entry();
    const char *cursor = text;
    char name[shared_text_max + 1];
    get_text(&cursor, name, shared_text_max);
    int result = name_fault(text, name);
    e->hostname = new_shared_text(name);
    adjust(&cursor);
    while (result == 0) {
        result = eval_symbol(&cursor, e);
        if (result == 0)
            adjust(&cursor);
    }
    if (result == E_END_OF_ENTRY)
        return e;
    table_problem(LOG_ERR, "in entry named \"%s\", symbol \"%s\": %s", e->hostname->text, current_tagname,
                  get_errmsg(result));
    e->linkcount = 1;
    free_host(e);
    return nullptr;
}

void complete_host_entry(host_entry *e)
{
    const char *name = e->hostname->text;
    if (!goodname(name))
        return;
    if (!has(e, F_IADDR)) {
        if (table_lookups.host(name, &e->ip_addr)) {
            set_flag(e, F_IADDR, true);
        } else {
            table_problem(LOG_ERR, "can not get IP addr for %s", name);
            table_problem(LOG_ERR, "(dummy names should start with '.')");
        }
    }
    if (!has(e, F_SUBNET_MASK)) {
        uint32_t a = has(e, F_IADDR) ? ntohl(e->ip_addr.s_addr) : 0;
        uint32_t mask;
        if ((a & 0x80000000u) == 0)
            mask = 0xff000000u;
        else if ((a & 0xc0000000u) == 0x80000000u)
            mask = 0xffff0000u;
        else if ((a & 0xe0000000u) == 0xc0000000u)
            mask = 0xffffff00u;
        else {
            table_problem(LOG_ERR, "can not get netmask for %s", name);
            return;
        }
        e->subnet_mask.s_addr = htonl(mask);
        set_flag(e, F_SUBNET_MASK, true);
    }
}

static bool same_time(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The status call of the file, with the file watched just before it, so
// that a change after the call raises an event.  Above debug level 3 every
// check logs the time the status call gives, so the watch is not used.
// While the file is missing each check makes the call (and logs its
// failure); when it is back, it is watched and looked at again.
static int examine_table(struct stat *st)
{
    file_watch &w = server_file_watch();
    bool watching = debug_level <= 3;
    bool back = !reader.found;
    bool watched = watching && !back && file_watch_add(w, host_table_path) != watch_refused;
    reader.watched = 0;
    reader.found = stat(host_table_path, st) == 0;
    if (reader.found && back && watching) {
        watched = file_watch_add(w, host_table_path) != watch_refused;
        reader.found = stat(host_table_path, st) == 0;
    }
    if (!reader.found)
        return -1;
    if (watched)
        reader.watched = w.generation;
    return 0;
}

void read_host_table(FILE *fp, table_reading &reading)
{
    table_reading_scope scope(reading);
    clear_host_tables();
    char buffer[entry_buffer_size];
    entry_position where;
    int length;
    while ((length = read_entry(fp, buffer, sizeof buffer, &where)) >= 0) {
        if (length == 0)
            continue;
        reading.line = where.line;
        reading.entries++;
        host_entry *e = parse_host_entry(buffer);
        if (!e) {
            reading.refused++;
            continue;
        }
        complete_host_entry(e);
        if (has(e, F_IADDR))
            reading.hosts++;
        if (insert_host(e) != 0)
            reading.refused++;
    }
}

int load_host_table(int force)
{
    // Nothing has happened to the file since it was last found as read:
    // the status call would give the same time again.
    if (!force && debug_level <= 3 && reader.watched == server_file_watch().generation)
        return 0;
    struct stat st;
    if (examine_table(&st) < 0) {
        log_msg(LOG_ERR, "stat on \"%s\": %s", host_table_path, errno_text());
        return -1;
    }
    if (debug_level > 3) {
        char when[32];
        time_t t = st.st_mtime;
        std::snprintf(when, sizeof when, "%s", ctime(&t));
        when[std::strcspn(when, "\n")] = '\0';
        log_msg(LOG_INFO, "bootptab mtime: %s", when);
    }
    if (!force && same_time(st.st_mtim, reader.last_read_mtime) && st.st_nlink > 0)
        return 0;
    if (debug_level > 0)
        log_msg(LOG_INFO, "reading %s\"%s\"", reader.read_before ? "new " : "", host_table_path);

    // A file that cannot be read now is tried again at the next check.
    file_owner fp(std::fopen(host_table_path, "r"));
    if (!fp) {
        log_msg(LOG_ERR, "error opening \"%s\": %s", host_table_path, errno_text());
        reader.watched = 0;
        return -1;
    }
    if (fstat(fileno(fp.get()), &st) < 0) {
        log_msg(LOG_ERR, "fstat: %s", errno_text());
        reader.watched = 0;
        return -1;
    }
    reader.last_read_mtime = st.st_mtim;
    reader.read_before = true;

    table_reading reading;
    reading.path = host_table_path;
    read_host_table(fp.get(), reading);
    fp.reset();
    if (debug_level > 0)
        log_msg(LOG_INFO, "read %d entries (%d hosts) from \"%s\"", reading.entries - reading.refused,
                reading.hosts, host_table_path);
    return 0;
}
