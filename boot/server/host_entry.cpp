#include "boot/server/host_entry.h"

#include "boot/common/boot_log.h"

#include <syslog.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

void allocation_failure()
{
    log_msg(LOG_ERR, "malloc() failure -- exiting");
    std::exit(1);
}

static void *checked_alloc(size_t bytes)
{
    void *p = std::calloc(1, bytes);
    if (!p)
        allocation_failure();
    return p;
}

shared_text *new_shared_text(const char *text)
{
    size_t len = std::strlen(text);
    auto *v = static_cast<shared_text *>(checked_alloc(offsetof(shared_text, text) + len + 1));
    v->linkcount = 1;
    std::memcpy(v->text, text, len + 1);
    return v;
}

addr_list *new_addr_list(const struct in_addr *addrs, uint32_t count)
{
    auto *v = static_cast<addr_list *>(
        checked_alloc(offsetof(addr_list, addr) + (count ? count : 1) * sizeof(struct in_addr)));
    v->linkcount = 1;
    v->addrcount = count;
    if (count)
        std::memcpy(v->addr, addrs, count * sizeof(struct in_addr));
    return v;
}

shared_bytes *new_shared_bytes(const uint8_t *bytes, uint32_t length)
{
    auto *v = static_cast<shared_bytes *>(checked_alloc(offsetof(shared_bytes, data) + length + 1));
    v->linkcount = 1;
    v->length = length;
    if (bytes && length)
        std::memcpy(v->data, bytes, length);
    return v;
}

template <typename T> static void release_value(T *value)
{
    if (value && --value->linkcount == 0)
        std::free(value);
}

void release(shared_text *value) { release_value(value); }
void release(addr_list *value) { release_value(value); }
void release(shared_bytes *value) { release_value(value); }

host_entry *new_host_entry()
{
    return static_cast<host_entry *>(checked_alloc(sizeof(host_entry)));
}

void destroy_host_entry(host_entry *e)
{
    for (addr_list *l : {e->cookie_server, e->domain_server, e->gateway, e->impress_server,
                         e->log_server, e->lpr_server, e->name_server, e->rlp_server,
                         e->time_server, e->nis_server, e->ntp_server})
        release(l);
    for (shared_text *t : {e->bootfile, e->hostname, e->domain_name, e->homedir, e->tftpdir,
                           e->dump_file, e->exten_file, e->root_path, e->nis_domain})
        release(t);
    release(e->generic);
    std::free(e);
}
