#include "arp/guard/pair_table.h"

#include <arpa/inet.h>
#include <netinet/ether.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "arp/guard/guard_log.h"
#include "arp/guard/guard_text.h"
#include "arp/guard/pair_index.h"

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Copies one field (up to a blank or the end) into out, at most
// ETHERS_FIELD_MAX characters; the rest of an over-long field is skipped.
const char *copy_field(const char *p, char (&out)[ETHERS_FIELD_MAX + 1])
{
    size_t n = 0;
    while (*p != '\0' && !is_blank(*p)) {
        if (n < ETHERS_FIELD_MAX)
            out[n++] = *p;
        p++;
    }
    out[n] = '\0';
    return p;
}

const char *skip_blanks(const char *p)
{
    while (is_blank(*p))
        p++;
    return p;
}

// A line refused: logged (only with -v, unless `always`) with the file and
// line after the text; in check mode printed as "file:line: text".
void refuse_line(guard_state &g, int level, bool always, const char *text1, const char *text2)
{
    const pair_file_reading &r = g.reading;
    if (r.report != nullptr) {
        std::fprintf(r.report, "%s:%d: %s %s\n", r.path.c_str(), r.line, text1, text2);
        return;
    }
    if (!always && !g.opt.verbose)
        return;
    if (r.path.empty()) {
        log_message(g, level, text1, text2);
        return;
    }
    log_message(g, level, text1, strfmt("%s (%s:%d)", text2, r.path.c_str(), r.line).c_str());
}

// Appends the pairs of the pair file to the table. PAIRS_UNREADABLE (logged
// at `level`) when the file cannot be opened or read to its end.
constexpr int PAIRS_UNREADABLE = 1;

int append_file_pairs(guard_state &g, int level)
{
    const char *path = g.opt.ethers_file.c_str();
    file_owner file{std::fopen(path, "r")};
    if (!file) {
        log_message(g, level, strfmt("fopen(%s):", path).c_str(), std::strerror(errno));
        return PAIRS_UNREADABLE;
    }
    FILE *f = file.get();
    pair_file_reading &r = g.reading;
    r.path = g.opt.ethers_file;
    r.line = 0;
    r.entries = r.refused = 0;
    char buf[ETHERS_LINE_BUF];
    int rc = GUARD_OK;
    while (std::fgets(buf, sizeof buf, f) != nullptr) {
        r.line++;
        bool whole_line = std::strchr(buf, '\n') != nullptr || std::feof(f);
        int result = parse_ethers_line(g, buf);
        if (result < 0) {
            rc = result;
            break;
        }
        if (result != PAIR_SKIPPED)
            r.entries++;
        if (result == PAIR_REFUSED)
            r.refused++;
        // The rest of an over-long line is not read as a line of its own:
        // the tail of a long comment must never turn into a pair.
        if (!whole_line) {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
    }
    int read_error = std::ferror(f) ? errno : 0;
    r.path.clear();
    r.line = 0;
    // Closed here, not by the owner: a failed close is fatal.
    if (std::fclose(file.release()) != 0) {
        log_message(g, LOG_ERROR, strfmt("fclose(%s):", path).c_str(), std::strerror(errno));
        return GUARD_SHUTDOWN;
    }
    if (rc < 0)
        return rc;
    if (read_error != 0) {
        log_message(g, level, strfmt("read(%s):", path).c_str(), std::strerror(read_error));
        return PAIRS_UNREADABLE;
    }
    return GUARD_OK;
}

int append_entry(guard_state &g, const pair_entry &e)
{
    try {
        append_pair(g.table, e);
    } catch (const std::bad_alloc &) {
        log_message(g, LOG_ERROR, "realloc():", std::strerror(ENOMEM));
        return GUARD_EXIT;
    }
    return GUARD_OK;
}

}  // namespace

int add_own_pair(guard_state &g)
{
    clear_pairs(g.table);
    try {
        g.table.entries.reserve(1);
    } catch (const std::bad_alloc &) {
        log_message(g, LOG_ERROR, "malloc():", std::strerror(ENOMEM));
        return GUARD_EXIT;
    }
    pair_entry own;
    std::string err;
    if (g.io.own_pair(g, own.mac, &own.ip, err) < 0 || own.ip == 0) {
        if (err.empty())
            err = "no IPv4 address on " + g.opt.iface;
        log_message(g, LOG_ERROR, err.c_str(), "");
        return GUARD_EXIT;
    }
    if (g.opt.no_first)
        return GUARD_OK;
    if (append_entry(g, own) < 0)
        return GUARD_EXIT;
    if (g.opt.debug >= 2)
        trace(g, "PAIR ADD FIRST: %s %s %u\n", mac_text(own.mac).s, ip_text(own.ip).s, 0u);
    return GUARD_OK;
}

int add_pair(guard_state &g, const char *mac_in, const char *addr_in)
{
    char addr[ETHERS_FIELD_MAX + 1];
    std::snprintf(addr, sizeof addr, "%s", addr_in);
    int bits = 0;
    if (char *slash = std::strchr(addr, '/')) {
        *slash = '\0';
        const char *count = slash + 1;
        // The whole text, or the mask is wrong: "/24x" is no /24.
        long long n = 0;
        bits = scan_decimal(count, 1, 32, &n) == scan_result::number ? static_cast<int>(n) : 0;
        if (bits == 0) {
            refuse_line(g, LOG_NOTICE, true, "Wrong mask", count);
            return PAIR_REFUSED;
        }
        if (g.opt.debug >= 3)
            trace(g, "NETWORK MASK: %s %u\n", addr, static_cast<unsigned>(bits));
    }

    pair_entry e;
    struct ether_addr parsed;
    if (ether_aton_r(mac_in, &parsed) == nullptr) {
        refuse_line(g, LOG_WARNING, false, "Invalid MAC:", mac_in);
        return PAIR_REFUSED;
    }
    std::memcpy(e.mac, parsed.ether_addr_octet, 6);

    uint32_t ip = g.io.resolve(g, addr);
    if (ip == static_cast<uint32_t>(-1)) {
        refuse_line(g, LOG_WARNING, false, "Host unknown:", addr);
        return PAIR_REFUSED;
    }

    if (bits > 0) {
        uint32_t host_mask = bits == 32 ? 0xffffffffu : ~(0xffffffffu >> bits);
        e.mask = htonl(host_mask);
        e.ip = ip & e.mask;
    } else {
        e.ip = ip;
    }
    if (append_entry(g, e) < 0)
        return GUARD_EXIT;
    if (g.opt.debug >= 2)
        trace(g, "PAIR ADD: %s %s %u\n", mac_in, ip_text(e.ip).s, static_cast<unsigned>(bits));
    return PAIR_ADDED;
}

int parse_ethers_line(guard_state &g, const char *raw)
{
    if (g.opt.debug >= 3)
        trace(g, "ETHERS: %s", raw);

    char line[ETHERS_LINE_BUF];
    std::snprintf(line, sizeof line, "%s", raw);
    line[std::strcspn(line, "\n\r#")] = '\0';

    const char *p = skip_blanks(line);
    if (*p == '+' || *p == '\0')
        return PAIR_SKIPPED;

    char a[ETHERS_FIELD_MAX + 1];
    char b[ETHERS_FIELD_MAX + 1];
    const char *rest = copy_field(p, a);
    copy_field(skip_blanks(rest), b);

    if (b[0] == '\0') {
        refuse_line(g, LOG_NOTICE, false, "Incorrect MAC-IP pair:", p);
        return PAIR_REFUSED;
    }
    const char *mac = a;
    const char *addr = b;
    if (std::strchr(a, '.') != nullptr) {
        mac = b;
        addr = a;
    }
    if (std::strchr(mac, ':') == nullptr) {
        refuse_line(g, LOG_NOTICE, false, "Wrong MAC address", addr);
        return PAIR_REFUSED;
    }
    if (std::strchr(addr, '.') == nullptr) {
        refuse_line(g, LOG_NOTICE, false, "Wrong IP address", addr);
        return PAIR_REFUSED;
    }
    return add_pair(g, mac, addr);
}

int read_ethers_file(guard_state &g)
{
    int rc = append_file_pairs(g, LOG_ERROR);
    return rc == PAIRS_UNREADABLE ? GUARD_EXIT : rc;
}

int rescan_ethers(guard_state &g)
{
    pair_table kept;
    std::swap(kept, g.table);
    int rc = add_own_pair(g);
    if (rc < 0)
        return rc;
    rc = append_file_pairs(g, LOG_WARNING);
    if (rc == PAIRS_UNREADABLE) {
        // Only a whole file replaces the table: never just the own pair.
        std::swap(kept, g.table);
        return GUARD_OK;
    }
    if (rc < 0)
        return rc;
    log_message(g, LOG_NOTICE, "MAC-IP file rescanned:", g.opt.ethers_file.c_str());
    return GUARD_OK;
}

int check_ethers_change(guard_state &g)
{
    time_t now = g.io.now();
    if (now < g.next_ethers_check)
        return GUARD_OK;
    g.next_ethers_check = now + g.opt.update_secs;

    struct stat st;
    if (stat(g.opt.ethers_file.c_str(), &st) != 0) {
        log_message(g, LOG_WARNING, strfmt("stat(%s):", g.opt.ethers_file.c_str()).c_str(),
                    std::strerror(errno));
        return GUARD_OK;
    }
    if (g.ethers_mtime == 0)
        g.ethers_mtime = st.st_mtime;
    if (g.ethers_mtime < st.st_mtime) {
        int rc = rescan_ethers(g);
        if (rc < 0)
            return rc;
        g.ethers_mtime = st.st_mtime;
    }
    return GUARD_OK;
}

void dump_pair_table(guard_state &g)
{
    log_message(g, LOG_INFO, strfmt("Current MAC-IP table (%d pairs)",
                                    static_cast<int>(g.table.entries.size())).c_str(), "");
    for (const pair_entry &e : g.table.entries) {
        std::string line = strfmt("%s %s %s", mac_text(e.mac).s, ip_text(e.ip).s, ip_text(e.mask).s);
        log_message(g, LOG_INFO, "dump:", line.c_str());
    }
}
