// Request handlers: each reads its fields from the input queue (type and
// request id already consumed) and queues exactly one reply.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/owners/owners.h"
#include "ssh/sftp/session.h"

// Largest READ reply, in bytes.
inline constexpr uint32_t SFTP_MAX_READ_LENGTH = 65536;
// Largest WRITE data that the limits reply offers: a largest message less
// room for the request's other fields.
inline constexpr uint32_t SFTP_MAX_WRITE_LENGTH = SFTP_MAX_MSG_LENGTH - 1024;
// Entries per READDIR reply.
inline constexpr size_t SFTP_READDIR_MAX_ENTRIES = 100;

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
void process_extended_limits(uint32_t id);
void process_extended_expand_path(uint32_t id);
void process_extended_copy_data(uint32_t id);
void process_extended_lsetstat(uint32_t id);

// One WRITE request's data on its way to its file: taken whole from its
// message, or in pieces as the message arrives (message_process.cpp), with
// the same checks, log lines and reply either way.
struct file_write {
    uint32_t id = 0;
    int handle = -1;
    uint64_t offset = 0;       // where the next piece goes
    uint64_t written = 0;      // bytes written so far
    uint32_t failure = 0;      // the reply's status once a step failed, else SSH_FX_OK
};
// Logs the request and checks its handle and offset; a failure is kept for
// the reply.
file_write file_write_begin(uint32_t id, int handle, uint64_t offset, size_t length);
// Writes the next n bytes of the data, unless an earlier step failed.
void file_write_piece(file_write &w, const unsigned char *data, size_t n);
// Queues the reply: SSH_FX_OK when every byte was written.
void file_write_end(const file_write &w);

// Reads a path field from the input queue; an unreadable one is fatal
// "<func>: buffer error: ...".
malloc_owner<char> read_path(const char *func);
// The text of the open flags ("READ,WRITE,..."), cut to fit len bytes.
void open_flags_text(uint32_t pflags, char *buf, unsigned long len);
// The open(2) flags of SSH_FXF_* flags (protocol_numbers.h).
int flags_from_portable(uint32_t pflags);
