// Buffer storage: allocation, growth, views and consumption.
#include "ssh/common/sshbuf.h"

#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#include "ssh/common/sshbuf_internal.h"

namespace {

constexpr size_t SSHBUF_SIZE_INIT = 256;  // first allocation
constexpr size_t SSHBUF_SIZE_INC = 256;   // allocations are rounded to this
constexpr size_t SSHBUF_PACK_MIN = 8192;  // front gap worth moving data down for

size_t round_up(size_t v, size_t to) { return (v + to - 1) / to * to; }

// Moves unread data to the start once the consumed gap is large, so a
// buffer used as a queue does not creep through its allocation.
void maybe_pack(struct sshbuf *buf, int force)
{
    if (buf->off == 0 || buf->readonly || buf->refcount > 1)
        return;
    if (force || (buf->off >= SSHBUF_PACK_MIN && buf->off >= buf->size / 2)) {
        memmove(buf->d, buf->d + buf->off, buf->size - buf->off);
        buf->size -= buf->off;
        buf->off = 0;
    }
}

} // namespace

struct sshbuf *sshbuf_new(void)
{
    auto *buf = static_cast<struct sshbuf *>(calloc(1, sizeof(struct sshbuf)));
    if (buf == nullptr)
        return nullptr;
    buf->alloc = SSHBUF_SIZE_INIT;
    buf->max_size = SSHBUF_SIZE_MAX;
    buf->refcount = 1;
    if ((buf->d = static_cast<unsigned char *>(calloc(1, buf->alloc))) == nullptr) {
        free(buf);
        return nullptr;
    }
    buf->cd = buf->d;
    return buf;
}

struct sshbuf *sshbuf_from(const void *blob, size_t len)
{
    if ((blob == nullptr && len != 0) || len > SSHBUF_SIZE_MAX)
        return nullptr;
    auto *buf = static_cast<struct sshbuf *>(calloc(1, sizeof(struct sshbuf)));
    if (buf == nullptr)
        return nullptr;
    buf->alloc = buf->size = buf->max_size = len;
    buf->readonly = 1;
    buf->refcount = 1;
    buf->cd = static_cast<const unsigned char *>(blob);
    return buf;
}

struct sshbuf *sshbuf_fromb(struct sshbuf *parent)
{
    if (parent == nullptr)
        return nullptr;
    struct sshbuf *buf = sshbuf_from(sshbuf_ptr(parent), sshbuf_len(parent));
    if (buf == nullptr)
        return nullptr;
    buf->parent = parent;
    parent->refcount++;
    return buf;
}

namespace {

// Drops one reference; the last one frees the storage and releases the
// parent of a view.
void sshbuf_release(struct sshbuf *buf)
{
    if (--buf->refcount > 0)
        return;
    struct sshbuf *parent = buf->parent;
    if (!buf->readonly && buf->d != nullptr) {
        OPENSSL_cleanse(buf->d, buf->alloc);
        free(buf->d);
    }
    free(buf);
    if (parent != nullptr)
        sshbuf_release(parent);
}

} // namespace

void sshbuf_free(struct sshbuf *buf)
{
    if (buf == nullptr || buf->owner_freed)
        return;
    // A buffer with live views stays allocated until the last view goes.
    buf->owner_freed = 1;
    sshbuf_release(buf);
}

void sshbuf_reset(struct sshbuf *buf)
{
    if (buf == nullptr)
        return;
    if (buf->readonly || buf->refcount > 1) {
        buf->off = buf->size;
        return;
    }
    OPENSSL_cleanse(buf->d, buf->size);
    buf->off = buf->size = 0;
}

size_t sshbuf_len(const struct sshbuf *buf) { return buf == nullptr ? 0 : buf->size - buf->off; }

size_t sshbuf_max_size(const struct sshbuf *buf) { return buf == nullptr ? 0 : buf->max_size; }

size_t sshbuf_avail(const struct sshbuf *buf)
{
    if (buf == nullptr || buf->readonly || buf->refcount > 1)
        return 0;
    return buf->max_size - sshbuf_len(buf);
}

int sshbuf_set_max_size(struct sshbuf *buf, size_t max_size)
{
    if (buf == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    if (buf->readonly || buf->refcount > 1)
        return SSH_ERR_BUFFER_READ_ONLY;
    if (max_size > SSHBUF_SIZE_MAX)
        return SSH_ERR_NO_BUFFER_SPACE;
    if (max_size < sshbuf_len(buf))
        return SSH_ERR_NO_BUFFER_SPACE;
    buf->max_size = max_size;
    return 0;
}

const unsigned char *sshbuf_ptr(const struct sshbuf *buf)
{
    if (buf == nullptr)
        return nullptr;
    return buf->cd + buf->off;
}

unsigned char *sshbuf_mutable_ptr(const struct sshbuf *buf)
{
    if (buf == nullptr || buf->readonly || buf->refcount > 1)
        return nullptr;
    return buf->d + buf->off;
}

int sshbuf_check_reserve(const struct sshbuf *buf, size_t len)
{
    if (buf == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    if (buf->readonly || buf->refcount > 1)
        return SSH_ERR_BUFFER_READ_ONLY;
    if (len > buf->max_size || buf->max_size - len < sshbuf_len(buf))
        return SSH_ERR_NO_BUFFER_SPACE;
    return 0;
}

int sshbuf_reserve(struct sshbuf *buf, size_t len, unsigned char **dpp)
{
    if (dpp != nullptr)
        *dpp = nullptr;
    int r = sshbuf_check_reserve(buf, len);
    if (r != 0)
        return r;
    maybe_pack(buf, 0);
    if (len > buf->alloc - buf->size) {
        // Moving the data down may be enough to avoid growing.
        maybe_pack(buf, buf->off >= len);
    }
    if (len > buf->alloc - buf->size) {
        size_t need = buf->size + len;
        size_t rlen = round_up(need, SSHBUF_SIZE_INC);
        if (rlen < buf->alloc * 2 && buf->alloc * 2 <= SSHBUF_SIZE_MAX + SSHBUF_SIZE_INC)
            rlen = buf->alloc * 2;  // doubling keeps appends amortised O(1)
        if (rlen > buf->max_size + SSHBUF_SIZE_INC)
            rlen = need;
        auto *dp = static_cast<unsigned char *>(malloc(rlen));
        if (dp == nullptr)
            return SSH_ERR_ALLOC_FAIL;
        memcpy(dp, buf->d, buf->size);
        OPENSSL_cleanse(buf->d, buf->alloc);
        free(buf->d);
        memset(dp + buf->size, 0, rlen - buf->size);
        buf->alloc = rlen;
        buf->cd = buf->d = dp;
    }
    unsigned char *dp = buf->d + buf->size;
    buf->size += len;
    if (dpp != nullptr)
        *dpp = dp;
    return 0;
}

int sshbuf_consume(struct sshbuf *buf, size_t len)
{
    if (buf == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    if (len == 0)
        return 0;
    if (len > sshbuf_len(buf))
        return SSH_ERR_MESSAGE_INCOMPLETE;
    buf->off += len;
    if (buf->off == buf->size && !buf->readonly && buf->refcount == 1)
        buf->off = buf->size = 0;
    return 0;
}

int sshbuf_consume_end(struct sshbuf *buf, size_t len)
{
    if (buf == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    if (len == 0)
        return 0;
    if (len > sshbuf_len(buf))
        return SSH_ERR_MESSAGE_INCOMPLETE;
    buf->size -= len;
    return 0;
}
