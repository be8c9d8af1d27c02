// Length-prefixed messages over a descriptor: a 32-bit big-endian length,
// then the type byte and the body.
#pragma once

#include <cstdint>

struct sshbuf;

// Largest message ssh_msg_recv accepts (after the length field).
inline constexpr uint32_t SSH_MSG_MAX_LEN = 256 * 1024;

// Writes one message: length, type byte, then the contents of m. 0, or -1
// on failure (errno tells why).
int ssh_msg_send(int fd, uint8_t type, struct sshbuf *m);
// Reads one message into m (emptied first); m then starts with the type
// byte. 0, or a negative SSH_ERR_* code: SSH_ERR_CONN_CLOSED at end of
// input, SSH_ERR_MESSAGE_TOO_LARGE, SSH_ERR_SYSTEM_ERROR.
int ssh_msg_recv(int fd, struct sshbuf *m);
