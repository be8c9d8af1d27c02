#include "ssh/sftp/handle_table.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "ssh/common/log.h"
#include "ssh/common/sshbuf.h"

namespace {

// The table and the head of its free list (-1: none free). The vector's
// storage grows geometrically, so opening n handles costs O(n) in all.
std::vector<handle_entry> handle_table;
int first_free_handle = -1;
unsigned open_handles = 0;
unsigned max_handles = SFTP_MAX_HANDLES;

handle_entry *slot(int index)
{
    if (index < 0 || (size_t)index >= handle_table.size())
        return nullptr;
    handle_entry *h = &handle_table[(size_t)index];
    return (h->kind == HANDLE_FILE || h->kind == HANDLE_DIR) ? h : nullptr;
}

} // namespace

unsigned handle_limit_for(unsigned long long fd_limit)
{
    if (fd_limit >= (unsigned long long)SFTP_MAX_HANDLES + SFTP_RESERVED_FDS)
        return SFTP_MAX_HANDLES;
    return fd_limit > SFTP_RESERVED_FDS ? (unsigned)(fd_limit - SFTP_RESERVED_FDS) : 1;
}

unsigned handle_limit(void)
{
    return max_handles;
}

void handle_set_limit(unsigned limit)
{
    max_handles = limit;
}

bool handle_table_full(void)
{
    return open_handles >= max_handles;
}

int handle_alloc(int kind, const char *name, int fd, int open_flags, DIR *dir)
{
    if (handle_table_full())
        return -1;
    if (first_free_handle == -1) {
        // An index must stay a non-negative 32-bit number to be valid.
        if (handle_table.size() >= (size_t)INT_MAX)
            return -1;
        handle_table.emplace_back();
        first_free_handle = (int)handle_table.size() - 1;
    }
    int i = first_free_handle;
    handle_entry *h = &handle_table[(size_t)i];
    first_free_handle = h->next_free;
    h->kind = kind;
    if (kind == HANDLE_FILE)
        h->fd.reset(fd);
    else
        h->dir.reset(dir);
    h->open_flags = open_flags;
    h->name = name;
    h->bytes_read = h->bytes_written = 0;
    h->next_free = -1;
    open_handles++;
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
    // Closed here rather than by the owners: the result is the request's.
    int ret = 0;
    if (h->kind == HANDLE_FILE)
        ret = close(h->fd.release());
    else if (h->dir != nullptr)
        ret = closedir(h->dir.release());
    int saved_errno = errno;
    h->name.clear();
    h->kind = HANDLE_UNUSED;
    h->next_free = first_free_handle;
    first_free_handle = index;
    open_handles--;
    errno = saved_errno;
    return ret;
}

bool handle_is_file(int index)
{
    handle_entry *h = slot(index);
    return h != nullptr && h->kind == HANDLE_FILE && h->fd.get() >= 0;
}

bool handle_is_dir(int index)
{
    handle_entry *h = slot(index);
    return h != nullptr && h->kind == HANDLE_DIR && h->dir != nullptr;
}

const char *handle_name(int index)
{
    handle_entry *h = slot(index);
    return h != nullptr ? h->name.c_str() : nullptr;
}

int handle_fd(int index)
{
    handle_entry *h = slot(index);
    return h != nullptr && h->kind == HANDLE_FILE ? h->fd.get() : -1;
}

DIR *handle_dir(int index)
{
    handle_entry *h = slot(index);
    return h != nullptr && h->kind == HANDLE_DIR ? h->dir.get() : nullptr;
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
    if (h != nullptr && h->kind == HANDLE_FILE && h->fd.get() >= 0) {
        logit("%s%sclose \"%s\" bytes read %llu written %llu", prefix, sep, h->name.c_str(),
              (unsigned long long)h->bytes_read, (unsigned long long)h->bytes_written);
    } else {
        // An invalid handle has no name: it is shown empty.
        logit("%s%sclosedir \"%s\"", prefix, sep, h != nullptr ? h->name.c_str() : "");
    }
}

void handle_log_all_forced(void)
{
    for (size_t i = 0; i < handle_table.size(); i++) {
        if (handle_table[i].kind != HANDLE_UNUSED)
            handle_log_close((int)i, "forced");
    }
}

unsigned handle_table_size(void)
{
    return (unsigned)handle_table.size();
}

unsigned handle_open_count(void)
{
    return open_handles;
}

void handle_table_reset(void)
{
    handle_table.clear();  // the owners close what is still open
    first_free_handle = -1;
    open_handles = 0;
}
