// Process state of the BOOTP server: its identity, the look-ups request
// handling reads, the socket, the receive buffers, the idle time-out and the
// flags the signal handler sets.  The program has one instance, owned by
// hostcfgd_main for the life of the process.
#pragma once

#include "boot/common/bootp.h"
#include "boot/server/request_handler.h"
#include "platform/owners/owners.h"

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
    int idle_timeout = 0;               // seconds without a datagram before exit; 0 = never
    const char *dump_path = nullptr;    // where SIGUSR1 writes the database
    volatile sig_atomic_t reload_requested = 0;   // SIGHUP
    volatile sig_atomic_t dump_requested = 0;     // SIGUSR1
    volatile sig_atomic_t stop_requested = 0;     // SIGTERM, with --foreground
    // With --foreground, the SIGTERM handler also writes a byte here, so that
    // a signal just before the wait still ends it.
    unique_fd stop_reader, stop_writer;
};
