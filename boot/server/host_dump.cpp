// The dump file: the whole database written back in host-table syntax.
#include "boot/server/host_database.h"

#include "boot/common/boot_log.h"
#include "boot/common/bootp.h"
#include "boot/common/hwaddr.h"
#include "boot/server/version.h"
#include "platform/owners/owners.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <syslog.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

static const char *const dump_legend[] = {
    "#",
    "# Legend:\t(see bootptab.5)",
    "#\tfirst field -- hostname (not indented)",
    "#\tbf -- bootfile",
    "#\tbs -- bootfile size in 512-octet blocks",
    "#\tcs -- cookie servers",
    "#\tdf -- dump file name",
    "#\tdn -- domain name",
    "#\tds -- domain name servers",
    "#\tef -- extension file",
    "#\tex -- exec file (YORK_EX_OPTION)",
    "#\tgw -- gateways",
    "#\tha -- hardware address",
    "#\thd -- home directory for bootfiles",
    "#\thn -- host name set for client",
    "#\tht -- hardware type",
    "#\tim -- impress servers",
    "#\tip -- host IP address",
    "#\tlg -- log servers",
    "#\tlp -- LPR servers",
    "#\tms -- message size",
    "#\tmw -- min wait (secs)",
    "#\tns -- IEN-116 name servers",
    "#\tnt -- NTP servers (RFC 1129)",
    "#\tra -- reply address override",
    "#\trl -- resource location protocol servers",
    "#\trp -- root path",
    "#\tsa -- boot server address",
    "#\tsm -- subnet mask",
    "#\tsw -- swap server",
    "#\ttc -- template host (points to similar host entry)",
    "#\ttd -- TFTP directory",
    "#\tto -- time offset (seconds)",
    "#\tts -- time servers",
    "#\tvm -- vendor magic number",
    "#\tyd -- YP (NIS) domain",
    "#\tys -- YP (NIS) servers",
    "#\tTn -- generic option tag n",
};

static void put_list(FILE *fp, const char *tag, const addr_list *list)
{
    std::fprintf(fp, "\\\n\t:%s=", tag);
    for (uint32_t i = 0; i < list->addrcount; i++)
        std::fprintf(fp, "%s%s", i ? ", " : "", inet_ntoa(list->addr[i]));
    std::fputc(':', fp);
}

static void put_text(FILE *fp, const char *tag, const shared_text *text)
{
    std::fprintf(fp, "\\\n\t:%s=%s:", tag, text->text);
}

static void put_addr(FILE *fp, const char *tag, struct in_addr addr)
{
    std::fprintf(fp, "\\\n\t:%s=%s:", tag, inet_ntoa(addr));
}

static void put_generic(FILE *fp, const shared_bytes *generic)
{
    const uint8_t *p = generic->data, *end = p + generic->length;
    while (p < end) {
        uint8_t tag = *p++;
        if (tag == 0)
            continue;
        if (tag == 255)
            return;
        if (p >= end || p + 1 + *p > end) {
            std::fputs(" #junk in generic! :", fp);
            return;
        }
        unsigned len = *p++;
        std::fprintf(fp, "\\\n\t:T%d=", tag);
        for (unsigned i = 0; i < len; i++)
            std::fprintf(fp, "%s%02X", i ? "." : "", p[i]);
        std::fputc(':', fp);
        p += len;
    }
}

static void dump_entry(FILE *fp, const host_entry *e)
{
    std::fprintf(fp, "%s:", e->hostname ? e->hostname->text : "?");
    if (has(e, F_BOOTFILE)) put_text(fp, "bf", e->bootfile);
    if (has(e, F_BOOTSIZE)) {
        std::fputs("\\\n\t:bs=", fp);
        if (has(e, F_BOOTSIZE_AUTO))
            std::fputs("auto:", fp);
        else
            std::fprintf(fp, "%lu:", static_cast<unsigned long>(e->bootfile_size));
    }
    if (has(e, F_COOKIE_SERVER)) put_list(fp, "cs", e->cookie_server);
    if (has(e, F_DUMP_FILE)) put_text(fp, "df", e->dump_file);
    if (has(e, F_DOMAIN_NAME)) put_text(fp, "dn", e->domain_name);
    if (has(e, F_DOMAIN_SERVER)) put_list(fp, "ds", e->domain_server);
    if (has(e, F_EXTEN_FILE)) put_text(fp, "ef", e->exten_file);
    if (has(e, F_GATEWAY)) put_list(fp, "gw", e->gateway);
    if (has(e, F_HOMEDIR)) put_text(fp, "hd", e->homedir);
    if (sends_name(e)) std::fputs("\\\n\t:hn:", fp);
    if (has(e, F_HTYPE)) {
        std::fprintf(fp, "\\\n\t:ht=%u:", e->hw_type);
        if (has(e, F_HADDR))
            std::fprintf(fp, "ha=\"%s\":", hwaddr_text(e->hw_addr, hwtype_length(e->hw_type)));
    }
    if (has(e, F_IMPRESS_SERVER)) put_list(fp, "im", e->impress_server);
    if (has(e, F_IADDR)) put_addr(fp, "ip", e->ip_addr);
    if (has(e, F_LOG_SERVER)) put_list(fp, "lg", e->log_server);
    if (has(e, F_LPR_SERVER)) put_list(fp, "lp", e->lpr_server);
    if (has(e, F_MSG_SIZE)) std::fprintf(fp, "\\\n\t:ms=%lu:", static_cast<unsigned long>(e->message_size));
    if (has(e, F_MIN_WAIT)) std::fprintf(fp, "\\\n\t:mw=%lu:", static_cast<unsigned long>(e->min_wait));
    if (has(e, F_NAME_SERVER)) put_list(fp, "ns", e->name_server);
    if (has(e, F_NTP_SERVER)) put_list(fp, "nt", e->ntp_server);
    if (has(e, F_REPLY_ADDR)) put_addr(fp, "ra", e->reply_address);
    if (has(e, F_RLP_SERVER)) put_list(fp, "rl", e->rlp_server);
    if (has(e, F_ROOT_PATH)) put_text(fp, "rp", e->root_path);
    if (has(e, F_BOOTSERVER)) put_addr(fp, "sa", e->boot_server);
    if (has(e, F_SUBNET_MASK)) put_addr(fp, "sm", e->subnet_mask);
    if (has(e, F_SWAP_SERVER)) put_addr(fp, "sw", e->swap_server);
    if (has(e, F_TFTPDIR)) put_text(fp, "td", e->tftpdir);
    if (has(e, F_TIME_OFFSET)) std::fprintf(fp, "\\\n\t:to=%ld:", static_cast<long>(e->time_offset));
    if (has(e, F_TIME_SERVER)) put_list(fp, "ts", e->time_server);
    if (has(e, F_VM_COOKIE)) {
        std::fputs("\\\n\t:vm=", fp);
        if (std::memcmp(e->vendor_magic, vm_rfc1048, 4) == 0)
            std::fputs("rfc1048:", fp);
        else if (std::memcmp(e->vendor_magic, vm_cmu, 4) == 0)
            std::fputs("cmu:", fp);
        else
            std::fprintf(fp, "%d.%d.%d.%d:", e->vendor_magic[0], e->vendor_magic[1],
                         e->vendor_magic[2], e->vendor_magic[3]);
    }
    if (has(e, F_NIS_DOMAIN)) put_text(fp, "yd", e->nis_domain);
    if (has(e, F_NIS_SERVER)) put_list(fp, "ys", e->nis_server);
    if (has(e, F_GENERIC) && e->generic->length > 0) put_generic(fp, e->generic);
    std::fputc('\n', fp);
}

int write_host_dump(FILE *fp, const char *path, time_t now)
{
    std::fprintf(fp, "\n# %s %s.%d\n", progname, hostcfgd_version, hostcfgd_patchlevel);
    std::fprintf(fp, "# %s: dump of bootp server database.\n", path);
    std::fprintf(fp, "# Dump taken %s", ctime(&now));
    for (const char *line : dump_legend)
        std::fprintf(fp, "%s\n", line);
    std::fputc('\n', fp);

    int count = 0;
    for (void *e = hash_First(name_table); e; e = hash_Next(name_table)) {
        dump_entry(fp, static_cast<host_entry *>(e));
        count++;
    }
    return count;
}

void dump_host_table(const char *path)
{
    // The default path is in /tmp: never follow a symbolic link planted there.
    unique_fd fd(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    file_owner fp(fd ? fdopen(fd.get(), "w") : nullptr);
    if (!fp) {
        log_msg(LOG_ERR, "error opening \"%s\": %s", path, errno_text());
        std::exit(1);
    }
    fd.release();   // the stream closes it
    int count = write_host_dump(fp.get(), path, time(nullptr));
    fp.reset();
    log_msg(LOG_INFO, "dumped %d entries to \"%s\".", count, path);
}
