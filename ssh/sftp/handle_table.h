// Numbered handles for the files and directories a client has open.
//
// Slots are never removed: a closed slot goes to the head of the free list
// and is the next one reused, so handles come back last-freed-first. Each
// slot owns its descriptor or directory stream and its name. The table's
// storage grows geometrically; the number of handles open at once is capped.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/owners/owners.h"

struct sshbuf;

enum handle_kind { HANDLE_UNUSED = 0, HANDLE_DIR = 1, HANDLE_FILE = 2 };

struct handle_entry {
    int kind = HANDLE_UNUSED;
    dir_owner dir;          // directory slots
    unique_fd fd;           // file slots
    int open_flags = 0;
    std::string name;
    uint64_t bytes_read = 0;
    uint64_t bytes_written = 0;
    int next_free = -1;
};

// Most handles open at once, whatever the descriptor limit allows.
inline constexpr unsigned SFTP_MAX_HANDLES = 1024;
// Descriptors kept back from the handles for the process itself (the
// standard three, the log socket) when the descriptor limit is low.
inline constexpr unsigned SFTP_RESERVED_FDS = 8;

// The handle cap for a descriptor limit: SFTP_MAX_HANDLES, or the limit less
// the reserved descriptors when that is smaller (at least 1).
unsigned handle_limit_for(unsigned long long fd_limit);
// The cap in force (SFTP_MAX_HANDLES until set) and its setting.
unsigned handle_limit(void);
void handle_set_limit(unsigned limit);
// True when as many handles are open as the cap allows.
bool handle_table_full(void);

// A new handle for an open file (dir nullptr) or directory (fd 0); name is
// copied. The slot takes the file's descriptor or the directory's stream.
// The index, or -1 when the cap is reached or the table cannot grow (the
// caller keeps fd and dir).
int handle_alloc(int kind, const char *name, int fd, int open_flags, DIR *dir);
// Index named by a handle string, or -1 unless it is exactly 4 bytes naming
// a slot in use.
int handle_from_string(const unsigned char *handle, size_t len);
// Reads a handle string from b into *index (-1 when invalid). 0, or the
// buffer error code.
int handle_lookup(struct sshbuf *b, int *index);
// Closes the slot's descriptor or stream and frees the slot: the result of
// close or closedir; -1 with errno ENOENT for an invalid index.
int handle_release(int index);

bool handle_is_file(int index);
bool handle_is_dir(int index);
// The slot's name, or nullptr for an invalid index.
const char *handle_name(int index);
int handle_fd(int index);
DIR *handle_dir(int index);
int handle_open_flags(int index);
void handle_add_read(int index, uint64_t n);
void handle_add_written(int index, uint64_t n);

// Logs the close line of a slot at normal level; with prefix "forced" at
// session end, with "" for a CLOSE request.
void handle_log_close(int index, const char *prefix);
// Logs a forced close line for every slot still in use.
void handle_log_all_forced(void);
// Slots in the table (used and free).
unsigned handle_table_size(void);
// Handles open now.
unsigned handle_open_count(void);
// Closes every open slot and empties the table (tests and fuzzing); the cap
// stays.
void handle_table_reset(void);
