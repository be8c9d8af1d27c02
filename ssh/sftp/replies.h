// Building and queueing the server's replies.
#pragma once

#include <sys/statvfs.h>

#include <cstddef>
#include <cstdint>

#include "ssh/common/owners.h"
#include "ssh/sftp/file_attrs.h"


// One entry of a NAME reply.
struct name_entry {
    const char *name;
    const char *long_name;
    struct file_attrs attrs;
};

// Appends the message in m to the output queue as one length-prefixed
// string; m is freed with its owner.
void send_msg(sshbuf_owner m);
// STATUS reply; the text and language tag only for clients of version 3 or later.
void send_status(uint32_t id, uint32_t status);
void send_handle(uint32_t id, int handle);
// (DATA replies are built by the READ handler around the bytes it reads.)
void send_names(uint32_t id, int count, const struct name_entry *stats);
void send_attrib(uint32_t id, const struct file_attrs *a);
void send_statvfs(uint32_t id, const struct statvfs *st);
// EXTENDED_REPLY of the limits request: largest message, READ length,
// WRITE length and open handles.
void send_limits(uint32_t id, uint64_t max_message, uint64_t max_read, uint64_t max_write, uint64_t max_handles);
// A new, empty message buffer (fatal "<func>: sshbuf_new failed").
sshbuf_owner new_msg(const char *func);
