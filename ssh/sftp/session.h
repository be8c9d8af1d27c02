// The state of one file-transfer session and how it ends.
#pragma once

#include <pwd.h>

#include <cstddef>
#include <cstdint>

#include "platform/owners/owners.h"

struct sshbuf;

// Largest message accepted (after its 4-byte length field).
inline constexpr uint32_t SFTP_MAX_MSG_LENGTH = 256 * 1024;
// Standard input is read in chunks of at most this many bytes: whatever the
// peer has sent, so that one read takes several uploaded blocks.
inline constexpr size_t SFTP_READ_CHUNK = 256 * 1024;
// Most bytes each queue may hold. Input is read only while the input queue
// can take a whole chunk and the output queue a largest reply, and requests
// are handled only while the output queue can take a largest reply; so a
// client that sends requests and never reads replies stops being read, and
// the server's memory stays bounded by these two sizes. The input queue
// holds a chunk beside a largest message that is still incomplete (its
// length field and all but one byte), so input is always read while a
// message is incomplete.
inline constexpr size_t SFTP_IQUEUE_MAX = SFTP_READ_CHUNK + 4 + SFTP_MAX_MSG_LENGTH - 1;
inline constexpr size_t SFTP_OQUEUE_MAX = 2 * SFTP_MAX_MSG_LENGTH;

struct sftp_session {
    struct passwd *session_user = nullptr; // the real user's account entry
    const char *client_address = nullptr;  // first word of SSH_CONNECTION, or "UNKNOWN"
    int log_level = 2;                     // the library's level numbers
    int log_facility = 2;
    int log_to_stderr = 0;
    int read_only = 0;
    char *refused_requests = nullptr;      // -P list
    char *permitted_requests = nullptr;    // -p list
    malloc_owner<char> start_directory;    // expanded -d value
    struct sshbuf *iqueue = nullptr;       // input not yet consumed
    struct sshbuf *request = nullptr;      // read-only view of the message being handled,
                                           // from its type byte to its end; handlers read
                                           // their fields only from here
    struct sshbuf *oqueue = nullptr;       // replies not yet written
    uint32_t client_version = 0;           // from the last INIT
    int init_received = 0;
};

extern sftp_session session;

// Fatal "<func>: buffer error: <text of r>".
[[noreturn]] void fatal_fr(int r, const char *func);

// Logs the forced close lines and the closing line (when user and address
// are known), then ends the process at once with status.
[[noreturn]] void session_exit(int status);

// What session_exit finally calls to end the process: _exit by default. A
// fuzzing or test harness may put a function here that unwinds instead.
typedef void session_end_fn(int status);
extern session_end_fn *session_end;
