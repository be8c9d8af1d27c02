// Allocators that never return null: running out of memory is fatal.
// Everything they return is released with free().
#pragma once

#include <cstdarg>
#include <cstddef>

// Makes libcrypto wipe every block it frees. It runs by itself before main
// (libcrypto accepts an allocator only before its first allocation); a later
// call changes nothing.
void ssh_malloc_init(void);
void *xmalloc(size_t size);
void *xcalloc(size_t nmemb, size_t size);
void *xreallocarray(void *ptr, size_t nmemb, size_t size);
// Resizes an array of oldnmemb to nmemb elements: new elements are zero and
// memory given up is wiped.
void *xrecallocarray(void *ptr, size_t oldnmemb, size_t nmemb, size_t size);
char *xstrdup(const char *str);
// Formats into new text stored at *ret; returns its length.
int xasprintf(char **ret, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int xvasprintf(char **ret, const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));
// Wipes len bytes at ptr, then frees it (nullptr accepted).
void freezero(void *ptr, size_t len);
