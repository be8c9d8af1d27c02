// The settings record of one linkprobe run and the run state the probe
// engine keeps beside it. Addresses are held in network byte order.
#pragma once

#include <csignal>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

enum class probe_mode_t { unset, mac_probe, ip_probe };

enum class output_style_t { normal, quiet, raw, raw_other, raw_both, dots };

constexpr uint32_t no_probe_limit = 0xffffffffu;
constexpr uint32_t default_wait_us = 1000000;
constexpr uint32_t ipv4_all_ones = 0xffffffffu;
constexpr int mac_len = 6;

struct probe_settings {
    int verbosity = 0;
    probe_mode_t probe_mode = probe_mode_t::unset;
    output_style_t output_style = output_style_t::normal;
    uint32_t source_ip = 0;
    bool source_ip_given = false;
    uint32_t target_ip = ipv4_all_ones;
    bool target_ip_preset = false;
    uint8_t target_mac[mac_len] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    uint8_t source_mac[mac_len] = {};
    bool source_mac_given = false;
    uint32_t probe_limit = no_probe_limit;
    bool probe_limit_given = false;         // -c seen (so -d keeps it)
    std::optional<uint32_t> reply_limit;    // empty: never stop on replies
    uint32_t wait_us = default_wait_us;
    bool beep_on_reply = false;
    bool beep_on_silence = false;
    bool match_requested_only = false;
    bool find_duplicates = false;
    bool send_replies = false;
    bool unsolicited = false;
    bool show_sent_count = false;
    bool promiscuous = false;
    bool no_interface_guess = false;
    std::optional<std::string> interface_name;
    std::optional<std::string> timestamp_type;
    std::string target_text;
    volatile std::sig_atomic_t stop_requested = 0;
};

// Counters and round-trip samples of the probe loop.
struct probe_run {
    uint32_t sent_count = 0;
    uint32_t received_count = 0;
    timespec last_sent_at = {0, 0};
    double rtt_min = -1.0;   // negative: no sample yet
    double rtt_max = 0.0;
    double rtt_sum = 0.0;
    double rtt_sum_squares = 0.0;
    uint8_t last_replier_mac[mac_len] = {};
    bool duplicate_seen = false;
    // libnet packet tags (0: build new); one per protocol layer.
    int32_t arp_tag = 0;
    int32_t icmp_tag = 0;
    int32_t ipv4_tag = 0;
    int32_t ethernet_tag = 0;
};
