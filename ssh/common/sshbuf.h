// Byte buffers with SSH wire encoding.
//
// A buffer holds the bytes between a read offset and its end; readers consume
// from the front, writers append at the back. Integers are big-endian; a
// string is a 32-bit length and that many bytes; an mpint (bignum2) is a
// string holding a two's-complement big-endian number.
//
// Every call returns 0 or a negative SSH_ERR_* code (ssh/common/error_codes.h). A
// failed read consumes nothing; a failed write appends nothing. No buffer can
// grow beyond its maximum size (SSHBUF_SIZE_MAX unless lowered), so a peer
// cannot make it grow without bound.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/bn.h>

#include "ssh/common/error_codes.h"

// Largest size any buffer may reach (128 MiB).
inline constexpr size_t SSHBUF_SIZE_MAX = 0x8000000;
// Largest bignum accepted, in bytes (16384 bits).
inline constexpr int SSHBUF_MAX_BIGNUM = 16384 / 8;

struct sshbuf;

// New empty buffer, or nullptr when memory is short.
struct sshbuf *sshbuf_new(void);
// Read-only view of len bytes at blob (not copied: blob must outlive it).
struct sshbuf *sshbuf_from(const void *blob, size_t len);
// Read-only view of the current contents of another buffer; the parent is
// kept alive (reference counted) until the view is freed.
struct sshbuf *sshbuf_fromb(struct sshbuf *parent);
// Frees the buffer; its contents are wiped first. nullptr is accepted.
void sshbuf_free(struct sshbuf *buf);
// Empties the buffer (a read-only view just appears empty).
void sshbuf_reset(struct sshbuf *buf);

size_t sshbuf_len(const struct sshbuf *buf);
// Bytes the buffer may still grow by before reaching its maximum size.
size_t sshbuf_avail(const struct sshbuf *buf);
size_t sshbuf_max_size(const struct sshbuf *buf);
int sshbuf_set_max_size(struct sshbuf *buf, size_t max_size);
// Pointer to the first unread byte (valid until the next write).
const unsigned char *sshbuf_ptr(const struct sshbuf *buf);
// Writable pointer to the first unread byte; nullptr for a read-only buffer.
unsigned char *sshbuf_mutable_ptr(const struct sshbuf *buf);

// 0 if the buffer can grow by len bytes; SSH_ERR_NO_BUFFER_SPACE if it
// cannot; SSH_ERR_BUFFER_READ_ONLY for a view.
int sshbuf_check_reserve(const struct sshbuf *buf, size_t len);
// Appends len uninitialised bytes and returns a pointer to them in *dpp.
int sshbuf_reserve(struct sshbuf *buf, size_t len, unsigned char **dpp);
// Drops len bytes from the front / from the end.
int sshbuf_consume(struct sshbuf *buf, size_t len);
int sshbuf_consume_end(struct sshbuf *buf, size_t len);

// Copies len bytes out (v may be nullptr to skip them).
int sshbuf_get(struct sshbuf *buf, void *v, size_t len);
int sshbuf_get_u8(struct sshbuf *buf, uint8_t *valp);
int sshbuf_get_u16(struct sshbuf *buf, uint16_t *valp);
int sshbuf_get_u32(struct sshbuf *buf, uint32_t *valp);
int sshbuf_get_u64(struct sshbuf *buf, uint64_t *valp);
// Reads a string into a new allocation (NUL appended; free() it). A null
// valp skips the field; lenp may be nullptr.
int sshbuf_get_string(struct sshbuf *buf, unsigned char **valp, size_t *lenp);
// Like sshbuf_get_string, but refuses a string holding a NUL byte.
int sshbuf_get_cstring(struct sshbuf *buf, char **valp, size_t *lenp);
// Reads a string and points *valp into the buffer (no copy; valid until the
// buffer is next written or freed).
int sshbuf_get_string_direct(struct sshbuf *buf, const unsigned char **valp, size_t *lenp);
// Like sshbuf_get_string_direct without consuming.
int sshbuf_peek_string_direct(const struct sshbuf *buf, const unsigned char **valp, size_t *lenp);
// Reads a string and appends its contents to v.
int sshbuf_get_stringb(struct sshbuf *buf, struct sshbuf *v);
// Reads an mpint into a new (or the given) BIGNUM; negative numbers and
// numbers over SSHBUF_MAX_BIGNUM bytes are refused.
int sshbuf_get_bignum2(struct sshbuf *buf, BIGNUM **valp);
// Reads an mpint as unsigned big-endian bytes without leading zeros
// (pointing into the buffer).
int sshbuf_get_bignum2_bytes_direct(struct sshbuf *buf, const unsigned char **valp, size_t *lenp);

int sshbuf_put(struct sshbuf *buf, const void *v, size_t len);
// Appends the contents of v.
int sshbuf_putb(struct sshbuf *buf, const struct sshbuf *v);
// Appends printf-formatted text (no length field).
int sshbuf_putf(struct sshbuf *buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int sshbuf_put_u8(struct sshbuf *buf, uint8_t val);
int sshbuf_put_u16(struct sshbuf *buf, uint16_t val);
int sshbuf_put_u32(struct sshbuf *buf, uint32_t val);
int sshbuf_put_u64(struct sshbuf *buf, uint64_t val);
int sshbuf_put_string(struct sshbuf *buf, const void *v, size_t len);
// Text as a string (nullptr writes an empty string).
int sshbuf_put_cstring(struct sshbuf *buf, const char *v);
// The whole contents of v as one string.
int sshbuf_put_stringb(struct sshbuf *buf, const struct sshbuf *v);
int sshbuf_put_bignum2(struct sshbuf *buf, const BIGNUM *v);
// Unsigned big-endian bytes as an mpint (leading zeros dropped, a zero byte
// added when the top bit is set).
int sshbuf_put_bignum2_bytes(struct sshbuf *buf, const void *v, size_t len);

// The contents as a new NUL-terminated text (nullptr if they hold a NUL or
// memory is short); free() it.
char *sshbuf_dup_string(const struct sshbuf *buf);
// Appends the base64 form of d's contents (no line breaks).
int sshbuf_dtob64(const struct sshbuf *d, struct sshbuf *b64);
// Appends the bytes that base64 text decodes to; white space is skipped,
// anything else that is not base64 is SSH_ERR_INVALID_FORMAT.
int sshbuf_b64tod(struct sshbuf *buf, const char *b64);
// Base64 of len bytes as new text, optionally without '=' padding.
char *sshbuf_b64_encode(const void *v, size_t len, int pad);

// Raw big-endian access to memory, for peeking at a length field.
uint32_t get_u32(const void *p);
uint16_t get_u16(const void *p);
uint64_t get_u64(const void *p);
void put_u32(void *p, uint32_t v);
void put_u16(void *p, uint16_t v);
void put_u64(void *p, uint64_t v);
#define PEEK_U32(p) get_u32(p)
#define POKE_U32(p, v) put_u32((p), (v))
