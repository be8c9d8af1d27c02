// Building and queueing the server's replies.
#pragma once

#include <sys/statvfs.h>

#include <cstddef>
#include <cstdint>

#include "ssh/sftp/file_attrs.h"

struct sshbuf;

// Message types.
#define SSH2_FXP_INIT 1
#define SSH2_FXP_VERSION 2
#define SSH2_FXP_OPEN 3
#define SSH2_FXP_CLOSE 4
#define SSH2_FXP_READ 5
#define SSH2_FXP_WRITE 6
#define SSH2_FXP_LSTAT 7
#define SSH2_FXP_FSTAT 8
#define SSH2_FXP_SETSTAT 9
#define SSH2_FXP_FSETSTAT 10
#define SSH2_FXP_OPENDIR 11
#define SSH2_FXP_READDIR 12
#define SSH2_FXP_REMOVE 13
#define SSH2_FXP_MKDIR 14
#define SSH2_FXP_RMDIR 15
#define SSH2_FXP_REALPATH 16
#define SSH2_FXP_STAT 17
#define SSH2_FXP_RENAME 18
#define SSH2_FXP_READLINK 19
#define SSH2_FXP_SYMLINK 20
#define SSH2_FXP_STATUS 101
#define SSH2_FXP_HANDLE 102
#define SSH2_FXP_DATA 103
#define SSH2_FXP_NAME 104
#define SSH2_FXP_ATTRS 105
#define SSH2_FXP_EXTENDED 200
#define SSH2_FXP_EXTENDED_REPLY 201

// statvfs flag bits on the wire.
#define SSH2_FXE_STATVFS_ST_RDONLY 0x1
#define SSH2_FXE_STATVFS_ST_NOSUID 0x2

// One entry of a NAME reply.
struct name_entry {
    char *name;
    char *long_name;
    struct file_attrs attrs;
};

// Appends the message in m to the output queue as one length-prefixed
// string, then frees m.
void send_msg(struct sshbuf *m);
// STATUS reply; the text and language tag only for clients of version 3 or later.
void send_status(uint32_t id, uint32_t status);
void send_handle(uint32_t id, int handle);
// (DATA replies are built by the READ handler around the bytes it reads.)
void send_names(uint32_t id, int count, const struct name_entry *stats);
void send_attrib(uint32_t id, const struct file_attrs *a);
void send_statvfs(uint32_t id, const struct statvfs *st);
// A new, empty message buffer (fatal "<func>: sshbuf_new failed").
struct sshbuf *new_msg(const char *func);
