// What linkprobe prints about replies: the line per reply in each output
// style, the time text, the timeout notice and the closing statistics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "arp/probe/probe_settings.h"

constexpr size_t time_text_size = 64;

// The round-trip time t (nanoseconds) in the largest unit that keeps it at
// most 1000: nsec, usec, msec, sec.
const char *format_time_text(double t_ns, char *buf, size_t size);

// The replier of one accepted reply.
struct reply_view {
    uint32_t wire_length;
    const uint8_t *mac;     // Ethernet source
    uint32_t ip;            // ARP sender or IPv4 source, network order
    uint16_t icmp_sequence; // MAC probe only, host order
    double rtt_ns;
};

// Prints the reply per s.output_style (and the end of line where the style
// has one), then flushes out. r is the run state before this reply counts.
void print_reply(const probe_settings &s, const probe_run &r, const reply_view &v, FILE *out);

// The notice of a receive window that saw no reply (normal and dots styles).
void print_silence(const probe_settings &s, FILE *out);

// Records one round-trip sample (seconds).
void record_sample(probe_run &r, double seconds);

// The statistics block of the normal style or the loss line of the dots
// style; nothing in the other styles.
void print_statistics(const probe_settings &s, const probe_run &r, FILE *out);

// 0 when the run succeeded, 1 when not (no reply; with -d: a duplicate).
int exit_status(const probe_settings &s, const probe_run &r);
