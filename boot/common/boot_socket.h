// The UDP socket of a boot daemon: what it must allow, how a datagram's
// arrival interface is read, how a reply is sent out of a chosen interface,
// and how a refused bind is reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>

// Control-message room for the arrival interface of one received datagram.
constexpr size_t arrival_control_size = CMSG_SPACE(sizeof(struct in_pktinfo));

// Lets the socket send to the limited broadcast address and have each
// received datagram carry its arrival interface.  0, or -1 with errno.
int prepare_reply_socket(int fd);

// Index of the interface a datagram arrived on, from the control messages
// of its receive; 0 when they do not tell.
unsigned arrival_interface(const struct msghdr &received);

// Kernel index of an interface name from the interface list; an address
// label such as "eth0:1" names its device before the colon.  0 when there
// is none.
unsigned interface_index(const char *name);

// Sends `length` bytes to `to`:`port` (network order).  With an interface
// index, the datagram leaves through that interface (from `source` when it
// is not 0), as a limited broadcast must, which no route places on an
// interface.  The result of sendmsg.
long send_datagram(int fd, const void *bytes, size_t length, struct in_addr to, uint16_t port,
                   unsigned ifindex, struct in_addr source);

// Logs "bind: <error>" at error level with the port (network order) after
// it, and, when the bind was refused for lack of privilege, what the port
// needs.  Reads errno.
void log_bind_failure(uint16_t port);
