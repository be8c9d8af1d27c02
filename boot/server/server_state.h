// Process state of the BOOTP server: its identity, the look-ups request
// handling reads, the socket, the receive buffers, the idle time-out, the
// pid file and the flags the signal handler sets.  The program has one instance, owned by
// hostcfgd_main for the life of the process.
#pragma once

#include "boot/common/boot_socket.h"
#include "boot/common/bootp.h"
#include "boot/server/request_handler.h"
#include "platform/owners/owners.h"
#include "platform/program/pid_lock.h"

#include <netinet/in.h>

#include <csignal>
#include <cstdint>

constexpr int server_name_size = 256;
// Datagrams taken from the socket by one receive.  Each is answered before
// the next is looked at, so a batch delays no reply.
constexpr int receive_batch = 32;

struct hostcfgd_state {
    char name[server_name_size] = {};   // the name the server answers for
    server_identity self = {};          // name, address, ports, debug level
    request_lookups look = {};          // host database, interfaces, boot files
    unique_fd sock;                     // own socket, or descriptor 0 under the super-server
    // The datagrams of one receive, each with its sender; a reply is built
    // in place in its datagram's buffer.
    uint8_t packets[receive_batch][bootp_buffer_size] = {};
    sockaddr_in senders[receive_batch] = {};
    // The arrival interface of each (control messages of the receive).
    alignas(cmsghdr) unsigned char arrivals[receive_batch][arrival_control_size] = {};
    int idle_timeout = 0;               // seconds without a datagram before exit; 0 = never
    const char *dump_path = nullptr;    // where SIGUSR1 writes the database
    // Standalone, the pid file, held locked from start-up to exit: one
    // server at a time.
    pid_lock pidfile;
    // The signals below are held back everywhere but in the wait, which
    // lets them in with this mask: one that comes while a datagram is
    // handled ends the next wait at once.
    sigset_t waiting_mask = {};
    volatile sig_atomic_t reload_requested = 0;   // SIGHUP
    volatile sig_atomic_t dump_requested = 0;     // SIGUSR1
    volatile sig_atomic_t stop_requested = 0;     // SIGTERM, standalone
};
