// Request handlers: each reads its fields from the input queue (type and
// request id already consumed) and queues exactly one reply.
#pragma once

#include <cstdint>

#include "ssh/sftp/session.h"

// Largest READ reply, in bytes.
#define SFTP_MAX_READ_LENGTH 65536
// Entries per READDIR reply.
#define SFTP_READDIR_MAX_ENTRIES 100

// SSH_FXF_* open flags on the wire.
#define SSH2_FXF_READ 0x01
#define SSH2_FXF_WRITE 0x02
#define SSH2_FXF_APPEND 0x04
#define SSH2_FXF_CREAT 0x08
#define SSH2_FXF_TRUNC 0x10
#define SSH2_FXF_EXCL 0x20

// File handlers.
void process_open(uint32_t id);
void process_close(uint32_t id);
void process_read(uint32_t id);
void process_write(uint32_t id);
void process_lstat(uint32_t id);
void process_stat(uint32_t id);
void process_fstat(uint32_t id);
void process_setstat(uint32_t id);
void process_fsetstat(uint32_t id);
// Directory and name handlers.
void process_opendir(uint32_t id);
void process_readdir(uint32_t id);
void process_remove(uint32_t id);
void process_mkdir(uint32_t id);
void process_rmdir(uint32_t id);
void process_realpath(uint32_t id);
void process_rename(uint32_t id);
void process_readlink(uint32_t id);
void process_symlink(uint32_t id);
// Extensions.
void process_extended_posix_rename(uint32_t id);
void process_extended_statvfs(uint32_t id);
void process_extended_fstatvfs(uint32_t id);
void process_extended_hardlink(uint32_t id);
void process_extended_fsync(uint32_t id);

// Reads a path field from the input queue; an unreadable one is fatal
// "<func>: buffer error: ...".
unique_text read_path(const char *func);
// The text of the open flags ("READ,WRITE,..."), cut to fit len bytes.
void open_flags_text(uint32_t pflags, char *buf, unsigned long len);
// The open(2) flags of SSH_FXF_* flags.
int flags_from_portable(uint32_t pflags);
