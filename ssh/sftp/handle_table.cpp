#include "ssh/sftp/handle_table.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "ssh/common/log.h"
#include "ssh/common/sshbuf.h"
#include "ssh/common/xmalloc.h"

namespace {

handle_entry *handle_table = nullptr;
unsigned handle_count = 0;
int first_free_handle = -1;

handle_entry *slot(int index)
{
    if (index < 0 || (unsigned)index >= handle_count)
        return nullptr;
    handle_entry *h = &handle_table[index];
    return (h->kind == HANDLE_FILE || h->kind == HANDLE_DIR) ? h : nullptr;
}

} // namespace

int handle_alloc(int kind, const char *name, int fd, int open_flags, DIR *dir)
{
    if (first_free_handle == -1) {
        // An index must stay a non-negative 32-bit number to be valid.
        if (handle_count >= (unsigned)INT_MAX)
            return -1;
        handle_table = static_cast<handle_entry *>(
            xrecallocarray(handle_table, handle_count, handle_count + 1, sizeof(*handle_table)));
        handle_table[handle_count].kind = HANDLE_UNUSED;
        handle_table[handle_count].next_free = -1;
        first_free_handle = (int)handle_count;
        handle_count++;
    }
    int i = first_free_handle;
    handle_entry *h = &handle_table[i];
    first_free_handle = h->next_free;
    h->kind = kind;
    h->dir = dir;
    h->fd = fd;
    h->open_flags = open_flags;
    h->name = xstrdup(name);
    h->bytes_read = h->bytes_written = 0;
    h->next_free = -1;
    return i;
}

int handle_from_string(const unsigned char *handle, size_t len)
{
    if (len != 4)
        return -1;
    int index = (int)get_u32(handle);
    return slot(index) != nullptr ? index : -1;
}

int handle_lookup(struct sshbuf *b, int *index)
{
    const unsigned char *handle;
    size_t len;
    int r;

    *index = -1;
    if ((r = sshbuf_get_string_direct(b, &handle, &len)) != 0)
        return r;
    *index = handle_from_string(handle, len);
    return 0;
}

int handle_release(int index)
{
    handle_entry *h = slot(index);
    if (h == nullptr) {
        errno = ENOENT;
        return -1;
    }
    int ret = 0;
    if (h->kind == HANDLE_FILE)
        ret = close(h->fd);
    else if (h->dir != nullptr)
        ret = closedir(h->dir);
    int saved_errno = errno;
    free(h->name);
    h->name = nullptr;
    h->dir = nullptr;
    h->fd = -1;
    h->kind = HANDLE_UNUSED;
    h->next_free = first_free_handle;
    first_free_handle = index;
    errno = saved_errno;
    return ret;
}

bool handle_is_file(int index)
{
    handle_entry *h = slot(index);
    return h != nullptr && h->kind == HANDLE_FILE && h->fd >= 0;
}

bool handle_is_dir(int index)
{
    handle_entry *h = slot(index);
    return h != nullptr && h->kind == HANDLE_DIR && h->dir != nullptr && h->name != nullptr;
}

const char *handle_name(int index)
{
    handle_entry *h = slot(index);
    return h != nullptr ? h->name : nullptr;
}

int handle_fd(int index)
{
    handle_entry *h = slot(index);
    return h != nullptr && h->kind == HANDLE_FILE ? h->fd : -1;
}

DIR *handle_dir(int index)
{
    handle_entry *h = slot(index);
    return h != nullptr && h->kind == HANDLE_DIR ? h->dir : nullptr;
}

int handle_open_flags(int index)
{
    handle_entry *h = slot(index);
    return h != nullptr ? h->open_flags : 0;
}

void handle_add_read(int index, uint64_t n)
{
    if (handle_entry *h = slot(index))
        h->bytes_read += n;
}

void handle_add_written(int index, uint64_t n)
{
    if (handle_entry *h = slot(index))
        h->bytes_written += n;
}

void handle_log_close(int index, const char *prefix)
{
    const char *sep = (prefix != nullptr && *prefix != '\0') ? " " : "";
    if (prefix == nullptr)
        prefix = "";
    handle_entry *h = slot(index);
    if (h != nullptr && h->kind == HANDLE_FILE && h->fd >= 0) {
        logit("%s%sclose \"%s\" bytes read %llu written %llu", prefix, sep, h->name,
              (unsigned long long)h->bytes_read, (unsigned long long)h->bytes_written);
    } else {
        // An invalid handle has no name: it is shown empty.
        logit("%s%sclosedir \"%s\"", prefix, sep, h != nullptr && h->name != nullptr ? h->name : "");
    }
}

void handle_log_all_forced(void)
{
    for (unsigned i = 0; i < handle_count; i++) {
        if (handle_table[i].kind != HANDLE_UNUSED)
            handle_log_close((int)i, "forced");
    }
}

unsigned handle_table_size(void)
{
    return handle_count;
}

void handle_table_reset(void)
{
    for (unsigned i = 0; i < handle_count; i++) {
        if (handle_table[i].kind != HANDLE_UNUSED)
            handle_release((int)i);
    }
    free(handle_table);
    handle_table = nullptr;
    handle_count = 0;
    first_free_handle = -1;
}
