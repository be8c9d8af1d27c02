#include "boot/server/tag_eval.h"

#include "boot/common/boot_log.h"
#include "boot/common/bootp.h"
#include "boot/common/hwaddr.h"
#include "boot/server/entry_text.h"
#include "boot/server/host_database.h"
#include "boot/server/table_problems.h"
#include "boot/server/tag_values.h"

#include <syslog.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char current_tagname[8];

constexpr int addr_list_max = 16;
constexpr int generic_text_max = 253;
constexpr int generic_bytes_max = 254;

// How a tag's value is read and where it is kept.
enum value_kind {
    K_TEXT, K_TFTPDIR, K_LIST, K_ADDRESS, K_HTYPE, K_HADDR, K_NAME_SWITCH, K_BOOTSIZE,
    K_TIME_OFFSET, K_MAGIC, K_MSG_SIZE, K_MIN_WAIT, K_TEMPLATE, K_REJECTED,
};

struct symbolmap {
    char name[3];
    int code;                          // internal tag code (21 is not used)
    value_kind kind;
    host_flag flag;
    shared_text *host_entry::*text;    // K_TEXT, K_TFTPDIR
    addr_list *host_entry::*list;      // K_LIST
    struct in_addr host_entry::*addr;  // K_ADDRESS
};

#define TEXT(n, c, f, m) {n, c, K_TEXT, f, &host_entry::m, nullptr, nullptr}
#define LIST(n, c, f, m) {n, c, K_LIST, f, nullptr, &host_entry::m, nullptr}
#define ADDR(n, c, f, m) {n, c, K_ADDRESS, f, nullptr, nullptr, &host_entry::m}
#define PLAIN(n, c, k, f) {n, c, k, f, nullptr, nullptr, nullptr}

static const symbolmap tag_table[] = {
    TEXT("bf", 1, F_BOOTFILE, bootfile),
    LIST("cs", 2, F_COOKIE_SERVER, cookie_server),
    LIST("ds", 3, F_DOMAIN_SERVER, domain_server),
    LIST("gw", 4, F_GATEWAY, gateway),
    PLAIN("ha", 5, K_HADDR, F_HADDR),
    TEXT("hd", 6, F_HOMEDIR, homedir),
    PLAIN("ht", 7, K_HTYPE, F_HTYPE),
    LIST("im", 8, F_IMPRESS_SERVER, impress_server),
    ADDR("ip", 9, F_IADDR, ip_addr),
    LIST("lg", 10, F_LOG_SERVER, log_server),
    LIST("lp", 11, F_LPR_SERVER, lpr_server),
    LIST("ns", 12, F_NAME_SERVER, name_server),
    LIST("rl", 13, F_RLP_SERVER, rlp_server),
    ADDR("sm", 14, F_SUBNET_MASK, subnet_mask),
    PLAIN("to", 15, K_TIME_OFFSET, F_TIME_OFFSET),
    LIST("ts", 16, F_TIME_SERVER, time_server),
    PLAIN("vm", 17, K_MAGIC, F_VM_COOKIE),
    PLAIN("tc", 18, K_TEMPLATE, host_flag_count),
    PLAIN("hn", 19, K_NAME_SWITCH, F_NAME_SWITCH),
    PLAIN("bs", 20, K_BOOTSIZE, F_BOOTSIZE),
    ADDR("sa", 22, F_BOOTSERVER, boot_server),
    {"td", 23, K_TFTPDIR, F_TFTPDIR, &host_entry::tftpdir, nullptr, nullptr},
    TEXT("df", 24, F_DUMP_FILE, dump_file),
    TEXT("dn", 25, F_DOMAIN_NAME, domain_name),
    ADDR("sw", 26, F_SWAP_SERVER, swap_server),
    TEXT("rp", 27, F_ROOT_PATH, root_path),
    TEXT("ef", 28, F_EXTEN_FILE, exten_file),
    ADDR("ra", 29, F_REPLY_ADDR, reply_address),
    TEXT("yd", 30, F_NIS_DOMAIN, nis_domain),
    LIST("ys", 31, F_NIS_SERVER, nis_server),
    LIST("nt", 32, F_NTP_SERVER, ntp_server),
    PLAIN("ex", 33, K_REJECTED, host_flag_count),
    PLAIN("ms", 34, K_MSG_SIZE, F_MSG_SIZE),
    PLAIN("mw", 35, K_MIN_WAIT, F_MIN_WAIT),
};

#undef TEXT
#undef LIST
#undef ADDR
#undef PLAIN

struct htypename {
    const char *name;
    uint8_t type;
};

// Words accepted by ht=, compared in lower case.
static const htypename hwtype_names[] = {
    {"ethernet", 1}, {"ethernet3", 2}, {"ether", 1}, {"ether3", 2}, {"ieee802", 6},
    {"tr", 6}, {"token-ring", 6}, {"pronet", 4}, {"chaos", 5}, {"arcnet", 7},
    {"ax.25", 3}, {"direct", 0}, {"serial", 0}, {"slip", 0}, {"ppp", 0},
};

const char *get_errmsg(int code)
{
    switch (code) {
    case E_BAD_SYNTAX: return "bad syntax";
    case E_UNKNOWN_SYMBOL: return "unknown symbol";
    case E_BAD_IPADDR: return "bad INET address";
    case E_BAD_HWADDR: return "bad hardware address";
    case E_BAD_LONGWORD: return "bad longword value";
    case E_BAD_HWATYPE: return "bad HW address type";
    case E_BAD_PATHNAME: return "bad pathname (need leading '/')";
    case E_BAD_VALUE: return "bad value";
    case E_OPEN_QUOTE: return "unterminated quote";
    default: return "unknown error";
    }
}

enum op_kind { OP_SET, OP_REMOVE, OP_BOOLEAN };

static void skip_space(const char **p)
{
    while (is_blank(**p))
        (*p)++;
}

// After a number or an address only blank space may stand before the
// field's colon (or the end of the entry).
static bool at_field_end(const char **cursor)
{
    skip_space(cursor);
    return **cursor == ':' || **cursor == '\0';
}

// A tag with its operator, as a field begins: two letters and '=' or '@',
// or a generic tag ('T', digits, '=').
static bool starts_field(const char *p)
{
    if (p[0] == 'T' && std::isdigit(static_cast<unsigned char>(p[1]))) {
        p++;
        while (std::isalnum(static_cast<unsigned char>(*p)))
            p++;
        return *p == '=';
    }
    return std::isalpha(static_cast<unsigned char>(p[0])) && std::isalpha(static_cast<unsigned char>(p[1])) &&
           (p[2] == '=' || p[2] == '@');
}


// The characters a field scan stops at; the others are passed over in a
// tight loop (every field of the table is scanned).
struct field_stops {
    bool stop[256] = {};
    constexpr field_stops()
    {
        for (int c = 0; c < 256; c++)
            stop[c] = c == '\0' || c == ':' || c == '"' || c == '\\' || is_blank(static_cast<char>(c));
    }
};
static constexpr field_stops stops;

field_faults scan_field(const char *p)
{
    field_faults found = {false, nullptr};
    bool quoted = false;
    for (;; p++) {
        while (!stops.stop[static_cast<unsigned char>(*p)])
            p++;
        if (*p == '\0' || (*p == ':' && !quoted))
            break;
        if (*p == '\\' && p[1]) {
            p++;
        } else if (*p == '"') {
            quoted = !quoted;
        } else if (!quoted && !found.blank_separated && is_blank(*p)) {
            const char *next = p;
            skip_space(&next);
            if (starts_field(next))
                found.blank_separated = next;
        }
    }
    found.open_quote = quoted;
    return found;
}

static int eval_hwaddr(const char **cursor, host_entry *e)
{
    if (!has(e, F_HTYPE)) {
        e->hw_type = 1;
        set_flag(e, F_HTYPE, true);
    }
    int length = e->hw_type < hwtype_count ? hwtype_table[e->hw_type].hlen : 0;
    if (length == 0) {
        table_problem(LOG_ERR, "Invalid addr type for HW addr parse");
        return E_BAD_HWADDR;
    }
    char text[shared_text_max + 1];
    get_text(cursor, text, shared_text_max);
    if (goodname(text)) {
        if (e->hw_type == 1 || e->hw_type == 6) {
            if (table_lookups.ethers(text, e->hw_addr)) {
                set_flag(e, F_HADDR, true);
                return 0;
            }
            table_problem(LOG_ERR, "no HW addr for host \"%s\"", text);
        } else {
            table_problem(LOG_ERR, "no lookup for HW addr type %d", e->hw_type);
        }
        table_problem(LOG_ERR, "Add 0x prefix if hex value starts with A-F");
    }
    uint8_t bytes[hw_addr_max];
    if (prs_haddr_hex(text, bytes, length) < 0)
        return E_BAD_HWADDR;
    std::memcpy(e->hw_addr, bytes, length);
    set_flag(e, F_HADDR, true);
    return 0;
}

// current_tagname = "T<number>", cut to fit as snprintf would cut it (every
// entry with a generic tag passes here: formatting it is kept cheap).
static void tag_name_of_number(int number)
{
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    size_t n = std::min(static_cast<size_t>(end - digits), sizeof current_tagname - 2);
    current_tagname[0] = 'T';
    std::memcpy(current_tagname + 1, digits, n);
    current_tagname[1 + n] = '\0';
}

static int eval_generic(const char **cursor, host_entry *e)
{
    const char *p = *cursor + 1; // past the 'T'
    uint32_t number;
    bool scanned = get_u_long(&p, &number);
    tag_name_of_number(static_cast<int>(number));
    skip_space(&p);
    if (!scanned || *p != '=')
        return E_BAD_SYNTAX;
    p++;
    uint8_t option[2 + generic_text_max + 1];
    int length;
    if (*p == '"') {
        char text[generic_text_max + 1];
        get_text(&p, text, generic_text_max);
        length = static_cast<int>(std::strlen(text)) + 1;
        std::memcpy(option + 2, text, length);
    } else {
        length = get_hex_bytes(&p, option + 2, generic_bytes_max);
    }
    *cursor = p;
    if (*p != ':')
        return E_BAD_SYNTAX;
    option[0] = static_cast<uint8_t>(number % 256);
    option[1] = static_cast<uint8_t>(length);

    // The old options followed by the new one replace the entry's bytes.
    uint32_t old = e->generic ? e->generic->length : 0;
    shared_bytes *joined = new_shared_bytes(nullptr, old + 2 + static_cast<uint32_t>(length));
    if (old)
        std::memcpy(joined->data, e->generic->data, old);
    std::memcpy(joined->data + old, option, 2 + static_cast<size_t>(length));
    release(e->generic);
    e->generic = joined;
    set_flag(e, F_GENERIC, true);
    return 0;
}

static const symbolmap *find_symbol(char a, char b)
{
    for (const symbolmap &s : tag_table)
        if (s.name[0] == a && s.name[1] == b)
            return &s;
    return nullptr;
}

static int eval_htype(const char **cursor, host_entry *e)
{
    uint32_t type;
    if (std::isdigit(static_cast<unsigned char>(**cursor))) {
        if (!get_u_long(cursor, &type) || !at_field_end(cursor))
            return E_BAD_HWATYPE;
    } else {
        char word[shared_text_max + 1];
        get_text(cursor, word, shared_text_max);
        for (char *c = word; *c; c++)
            *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        type = 0;
        for (const htypename &h : hwtype_names)
            if (std::strcmp(h.name, word) == 0)
                type = h.type;
    }
    if (type >= hwtype_count)
        return E_BAD_HWATYPE;
    e->hw_type = static_cast<uint8_t>(type);
    set_flag(e, F_HTYPE, true);
    return 0;
}

static int eval_magic(const char **cursor, host_entry *e)
{
    const char *v = *cursor;
    if (std::strncmp(v, "auto", 4) == 0)
        return 0; // the client's own cookie is used
    if (std::strncmp(v, "rfc", 3) == 0) {
        std::memcpy(e->vendor_magic, vm_rfc1048, 4);
    } else if (std::strncmp(v, "cmu", 3) == 0) {
        std::memcpy(e->vendor_magic, vm_cmu, 4);
    } else {
        struct in_addr cookie;
        if (!std::isdigit(static_cast<unsigned char>(*v)) || prs_inetaddr(cursor, &cookie) < 0 ||
            !at_field_end(cursor))
            return E_BAD_IPADDR;
        std::memcpy(e->vendor_magic, &cookie.s_addr, 4);
    }
    set_flag(e, F_VM_COOKIE, true);
    return 0;
}

static int eval_time_offset(const char **cursor, host_entry *e)
{
    char value[shared_text_max + 1];
    get_text(cursor, value, shared_text_max);
    int offset;
    if (std::strncmp(value, "auto", 4) == 0) {
        offset = static_cast<int>(local_utc_offset);
    } else {
        // A whole decimal int, nothing after it.
        char *end;
        errno = 0;
        long v = std::strtol(value, &end, 10);
        if (end == value || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
            return E_BAD_LONGWORD;
        offset = static_cast<int>(v);
    }
    e->time_offset = offset;
    set_flag(e, F_TIME_OFFSET, true);
    return 0;
}

static int eval_template(const char **cursor, host_entry *e)
{
    char name[shared_text_max + 1];
    get_text(cursor, name, shared_text_max);
    const host_entry *tmpl = find_host_by_name(name);
    if (!tmpl)
        table_problem(LOG_ERR, "can't find tc=\"%s\"", name);
    else
        fill_defaults(e, tmpl);
    return 0;
}

int eval_symbol(const char **cursor, host_entry *e)
{
    skip_space(cursor);
    const char *p = *cursor;
    current_tagname[0] = p[0];
    current_tagname[1] = p[0] ? p[1] : '\0';
    current_tagname[2] = '\0';

    if (*p == '\0')
        return E_END_OF_ENTRY;
    if (*p == ':')
        return 0;
    field_faults faults = scan_field(p);
    if (faults.open_quote)
        return E_OPEN_QUOTE;
    if (faults.blank_separated)
        return E_BAD_SYNTAX;   // fields with blank space where a colon belongs
    if (*p == 'T')
        return eval_generic(cursor, e);
    if (!p[1])
        return E_BAD_SYNTAX;

    op_kind op;
    switch (p[2]) {
    case '=': op = OP_SET; break;
    case '@': op = OP_REMOVE; break;
    case ':': case '\0': op = OP_BOOLEAN; break;
    default: return E_BAD_SYNTAX;
    }
    const symbolmap *sym = find_symbol(p[0], p[1]);
    if (!sym || sym->kind == K_REJECTED)
        return E_UNKNOWN_SYMBOL;
    p += op == OP_BOOLEAN ? 2 : 3;
    skip_space(&p);
    *cursor = p;

    if (op == OP_BOOLEAN && sym->kind != K_NAME_SWITCH && sym->kind != K_BOOTSIZE)
        return E_BAD_SYNTAX;

    switch (sym->kind) {
    case K_TEXT:
    case K_TFTPDIR: {
        shared_text *&slot = e->*sym->text;
        release(slot);
        slot = nullptr;
        set_flag(e, sym->flag, false);
        if (op != OP_SET)
            return 0;
        char value[shared_text_max + 1];
        get_text(cursor, value, shared_text_max);
        if (sym->kind == K_TFTPDIR && value[0] != '/')
            return E_BAD_PATHNAME;
        slot = new_shared_text(value);
        set_flag(e, sym->flag, true);
        return 0;
    }
    case K_LIST: {
        addr_list *&slot = e->*sym->list;
        release(slot);
        slot = nullptr;
        set_flag(e, sym->flag, false);
        if (op != OP_SET)
            return 0;
        struct in_addr addrs[addr_list_max];
        int count = get_addresses(cursor, addrs, addr_list_max);
        if (count == 0)
            return E_BAD_SYNTAX;
        // The list ended at something that is not an address.
        if (count < addr_list_max && !at_field_end(cursor))
            return E_BAD_IPADDR;
        slot = new_addr_list(addrs, static_cast<uint32_t>(count));
        set_flag(e, sym->flag, true);
        return 0;
    }
    case K_ADDRESS:
        set_flag(e, sym->flag, false);
        if (op != OP_SET)
            return 0;
        if (prs_inetaddr(cursor, &(e->*sym->addr)) < 0 || !at_field_end(cursor))
            return E_BAD_IPADDR;
        set_flag(e, sym->flag, true);
        return 0;
    case K_HTYPE:
        set_flag(e, F_HTYPE, false);
        return op == OP_SET ? eval_htype(cursor, e) : 0;
    case K_HADDR:
        set_flag(e, F_HADDR, false);
        return op == OP_SET ? eval_hwaddr(cursor, e) : 0;
    case K_NAME_SWITCH:
        if (op == OP_SET)
            return E_BAD_SYNTAX;
        set_flag(e, F_NAME_SWITCH, op == OP_BOOLEAN);
        set_flag(e, F_SEND_NAME, op == OP_BOOLEAN);
        return 0;
    case K_BOOTSIZE:
        if (op == OP_REMOVE) {
            set_flag(e, F_BOOTSIZE, false);
        } else if (op == OP_BOOLEAN || std::strncmp(*cursor, "auto", 4) == 0) {
            set_flag(e, F_BOOTSIZE, true);
            set_flag(e, F_BOOTSIZE_AUTO, true);
        } else {
            if (!get_u_long(cursor, &e->bootfile_size) || !at_field_end(cursor))
                return E_BAD_VALUE;
            set_flag(e, F_BOOTSIZE, true);
            set_flag(e, F_BOOTSIZE_AUTO, false);
        }
        return 0;
    case K_TIME_OFFSET:
        set_flag(e, F_TIME_OFFSET, false);
        return op == OP_SET ? eval_time_offset(cursor, e) : 0;
    case K_MAGIC:
        set_flag(e, F_VM_COOKIE, false);
        return op == OP_SET ? eval_magic(cursor, e) : 0;
    case K_MSG_SIZE:
        set_flag(e, F_MSG_SIZE, false);
        if (op != OP_SET)
            return 0;
        if (!get_u_long(cursor, &e->message_size) || !at_field_end(cursor) ||
            e->message_size < bootp_min_size || e->message_size > bootp_buffer_size)
            return E_BAD_VALUE;
        set_flag(e, F_MSG_SIZE, true);
        return 0;
    case K_MIN_WAIT:
        set_flag(e, F_MIN_WAIT, false);
        if (op == OP_SET) {
            if (!get_u_long(cursor, &e->min_wait) || !at_field_end(cursor))
                return E_BAD_VALUE;
            set_flag(e, F_MIN_WAIT, true);
        }
        return 0;
    case K_TEMPLATE:
        return op == OP_SET ? eval_template(cursor, e) : E_BAD_SYNTAX;
    case K_REJECTED:
        break;
    }
    return E_UNKNOWN_SYMBOL;
}

void fill_defaults(host_entry *e, const host_entry *t)
{
    for (const symbolmap &s : tag_table) {
        bool take = !has(e, s.flag) && s.flag < host_flag_count && has(t, s.flag);
        switch (s.kind) {
        case K_TEXT:
        case K_TFTPDIR:
            if (take)
                e->*s.text = share(t->*s.text);
            break;
        case K_LIST:
            if (take)
                e->*s.list = share(t->*s.list);
            break;
        case K_ADDRESS:
            if (take && s.flag != F_IADDR)
                e->*s.addr = t->*s.addr;
            else
                take = false;
            break;
        case K_HTYPE:
            if (take)
                e->hw_type = t->hw_type;
            break;
        case K_NAME_SWITCH:
            if (take)
                set_flag(e, F_SEND_NAME, has(t, F_SEND_NAME));
            break;
        case K_BOOTSIZE:
            if (take) {
                set_flag(e, F_BOOTSIZE_AUTO, has(t, F_BOOTSIZE_AUTO));
                e->bootfile_size = t->bootfile_size;
            }
            break;
        case K_TIME_OFFSET:
            if (take)
                e->time_offset = t->time_offset;
            break;
        case K_MAGIC:
            if (take)
                std::memcpy(e->vendor_magic, t->vendor_magic, 4);
            break;
        case K_MSG_SIZE:
            if (take)
                e->message_size = t->message_size;
            break;
        case K_MIN_WAIT:
            if (take)
                e->min_wait = t->min_wait;
            break;
        case K_HADDR:      // never taken from a template
        case K_TEMPLATE:
        case K_REJECTED:
            take = false;
            break;
        }
        if (take)
            set_flag(e, s.flag, true);
    }
    if (!has(e, F_GENERIC) && has(t, F_GENERIC)) {
        e->generic = share(t->generic);
        set_flag(e, F_GENERIC, true);
    }
}
