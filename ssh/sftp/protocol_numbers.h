// Numbers of the file-transfer protocol on the wire: the version spoken,
// the message types, the open flags and the statvfs flag bits.
#pragma once

#include <cstdint>

// Protocol version this server speaks.
inline constexpr uint32_t SSH_FILEXFER_VERSION = 3;

// Message types.
inline constexpr int SSH_FXP_INIT = 1;
inline constexpr int SSH_FXP_VERSION = 2;
inline constexpr int SSH_FXP_OPEN = 3;
inline constexpr int SSH_FXP_CLOSE = 4;
inline constexpr int SSH_FXP_READ = 5;
inline constexpr int SSH_FXP_WRITE = 6;
inline constexpr int SSH_FXP_LSTAT = 7;
inline constexpr int SSH_FXP_FSTAT = 8;
inline constexpr int SSH_FXP_SETSTAT = 9;
inline constexpr int SSH_FXP_FSETSTAT = 10;
inline constexpr int SSH_FXP_OPENDIR = 11;
inline constexpr int SSH_FXP_READDIR = 12;
inline constexpr int SSH_FXP_REMOVE = 13;
inline constexpr int SSH_FXP_MKDIR = 14;
inline constexpr int SSH_FXP_RMDIR = 15;
inline constexpr int SSH_FXP_REALPATH = 16;
inline constexpr int SSH_FXP_STAT = 17;
inline constexpr int SSH_FXP_RENAME = 18;
inline constexpr int SSH_FXP_READLINK = 19;
inline constexpr int SSH_FXP_SYMLINK = 20;
inline constexpr int SSH_FXP_STATUS = 101;
inline constexpr int SSH_FXP_HANDLE = 102;
inline constexpr int SSH_FXP_DATA = 103;
inline constexpr int SSH_FXP_NAME = 104;
inline constexpr int SSH_FXP_ATTRS = 105;
inline constexpr int SSH_FXP_EXTENDED = 200;
inline constexpr int SSH_FXP_EXTENDED_REPLY = 201;

// Open flags.
inline constexpr uint32_t SSH_FXF_READ = 0x01;
inline constexpr uint32_t SSH_FXF_WRITE = 0x02;
inline constexpr uint32_t SSH_FXF_APPEND = 0x04;
inline constexpr uint32_t SSH_FXF_CREAT = 0x08;
inline constexpr uint32_t SSH_FXF_TRUNC = 0x10;
inline constexpr uint32_t SSH_FXF_EXCL = 0x20;

// Flag bits of a statvfs reply.
inline constexpr uint64_t SSH_FXE_STATVFS_ST_RDONLY = 0x1;
inline constexpr uint64_t SSH_FXE_STATVFS_ST_NOSUID = 0x2;
