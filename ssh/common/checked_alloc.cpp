#include "ssh/common/checked_alloc.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#include "ssh/common/log.h"

namespace {

bool mul_overflows(size_t a, size_t b, size_t *out)
{
    return __builtin_mul_overflow(a, b, out);
}

// libcrypto's allocator: its blocks are the C library's, and each one is
// wiped in full before it goes back. Its own copies of key text, decoded
// keys and numbers are freed by code of libcrypto that mostly does not wipe
// them (PEM lines, DER buffers, ASN.1 strings); here none of them can
// survive in freed memory. Sizes of 0 give nullptr, as libcrypto's own
// functions do.
void *crypto_malloc(size_t num, const char *, int) noexcept
{
    return num == 0 ? nullptr : malloc(num);
}

void crypto_free(void *ptr, const char *, int) noexcept
{
    if (ptr == nullptr)
        return;
    OPENSSL_cleanse(ptr, malloc_usable_size(ptr));
    free(ptr);
}

// Always moves, so the old block is wiped like any other.
void *crypto_realloc(void *ptr, size_t num, const char *file, int line) noexcept
{
    if (ptr == nullptr)
        return crypto_malloc(num, file, line);
    if (num == 0) {
        crypto_free(ptr, file, line);
        return nullptr;
    }
    void *n = malloc(num);
    if (n == nullptr)
        return nullptr;
    size_t old = malloc_usable_size(ptr);
    memcpy(n, ptr, old < num ? old : num);
    crypto_free(ptr, file, line);
    return n;
}

// libcrypto takes an allocator only before its first allocation: set it
// before main, ahead of any constructor that could reach libcrypto.
__attribute__((constructor(101))) void install_crypto_allocator() { ssh_malloc_init(); }

} // namespace

void ssh_malloc_init(void)
{
    // Refused (and then without effect) once libcrypto has allocated, which
    // the constructor above makes sure happens only after this.
    (void)CRYPTO_set_mem_functions(crypto_malloc, crypto_realloc, crypto_free);
}

void *xmalloc(size_t size)
{
    if (size == 0)
        fatal("xmalloc: zero size");
    void *ptr = malloc(size);
    if (ptr == nullptr)
        fatal("xmalloc: out of memory (allocating %zu bytes)", size);
    return ptr;
}

void *xcalloc(size_t nmemb, size_t size)
{
    size_t total;
    if (size == 0 || nmemb == 0)
        fatal("xcalloc: zero size");
    if (mul_overflows(nmemb, size, &total))
        fatal("xcalloc: nmemb * size > SIZE_MAX");
    void *ptr = calloc(nmemb, size);
    if (ptr == nullptr)
        fatal("xcalloc: out of memory (allocating %zu bytes)", total);
    return ptr;
}

void *xreallocarray(void *ptr, size_t nmemb, size_t size)
{
    size_t total;
    if (mul_overflows(nmemb, size, &total))
        fatal("xreallocarray: nmemb * size > SIZE_MAX");
    if (total == 0)
        fatal("xreallocarray: zero size");
    void *n = realloc(ptr, total);
    if (n == nullptr)
        fatal("xreallocarray: out of memory (%zu elements of %zu bytes)", nmemb, size);
    return n;
}

void *xrecallocarray(void *ptr, size_t oldnmemb, size_t nmemb, size_t size)
{
    size_t oldsize, newsize;
    if (mul_overflows(nmemb, size, &newsize) || mul_overflows(oldnmemb, size, &oldsize))
        fatal("xrecallocarray: nmemb * size > SIZE_MAX");
    if (newsize == 0)
        fatal("xrecallocarray: zero size");
    if (ptr == nullptr)
        return xcalloc(nmemb, size);
    // Always move to fresh memory, so that no copy of the old contents is
    // left behind in memory given back.
    auto *n = static_cast<unsigned char *>(malloc(newsize));
    if (n == nullptr)
        fatal("xrecallocarray: out of memory (%zu elements of %zu bytes)", nmemb, size);
    if (newsize > oldsize) {
        memcpy(n, ptr, oldsize);
        memset(n + oldsize, 0, newsize - oldsize);
    } else {
        memcpy(n, ptr, newsize);
    }
    freezero(ptr, oldsize);
    return n;
}

char *xstrdup(const char *str)
{
    size_t len = strlen(str) + 1;
    auto *cp = static_cast<char *>(xmalloc(len));
    memcpy(cp, str, len);
    return cp;
}

int xvasprintf(char **ret, const char *fmt, va_list ap)
{
    int i = vasprintf(ret, fmt, ap);
    if (i < 0 || *ret == nullptr)
        fatal("xvasprintf: could not allocate memory");
    return i;
}

int xasprintf(char **ret, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int i = xvasprintf(ret, fmt, ap);
    va_end(ap);
    return i;
}

void freezero(void *ptr, size_t len)
{
    if (ptr == nullptr)
        return;
    OPENSSL_cleanse(ptr, len);
    free(ptr);
}
