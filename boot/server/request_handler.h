// Turning a BOOTREQUEST in packet_buffer into a BOOTREPLY, and passing on
// BOOTREPLYs that reach the server.
#pragma once

#include "boot/server/host_entry.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

constexpr size_t boot_path_size = 1024;

// Handles the BOOTREQUEST in packet_buffer: sends one reply or drops it.
void answer_request();
// Passes on the BOOTREPLY in packet_buffer.
void forward_reply();
// Sends packet_length bytes of packet_buffer to where the reply belongs.
void transmit_reply(int forwarded, struct in_addr override_address);

// Writes the client path of the boot file into the request's file field and
// returns the file's size in bytes (0 when it cannot be found or read by
// others). -1 when the requested name tries to leave the TFTP directory.
long resolve_boot_file(const host_entry *entry, uint8_t *packet);

// Reply length of an RFC 1048 reply to a request of received bytes.
int rfc1048_reply_length(const host_entry *entry, const uint8_t *packet, int received);
