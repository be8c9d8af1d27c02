// A guard state for unit tests: log and standard error into memory, a
// build-only libnet context whose frames are recorded instead of written,
// a settable clock and a fixed own pair.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "arp/guard/guard_state.h"

struct decoded_frame {
    uint16_t op;
    std::string eth_dst, eth_src, sender_mac, sender_ip, target_mac, target_ip;
    bool operator==(const decoded_frame &) const = default;
};

std::ostream &operator<<(std::ostream &os, const decoded_frame &f);

// A 42-byte Ethernet ARP frame.
std::vector<uint8_t> arp_frame(uint16_t op, const char *eth_dst, const char *eth_src, const char *sender_mac,
                               const char *sender_ip, const char *target_mac, const char *target_ip);
decoded_frame decode_frame(const std::vector<uint8_t> &bytes);

// A stream into memory; text() closes it and hands back what was written.
struct memory_stream {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    std::string text();
};

struct test_guard {
    static constexpr const char *own_mac = "02:00:00:00:00:01";
    static constexpr const char *own_ip = "10.0.0.1";

    guard_state g;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<int> sleeps;
    static time_t clock;

    test_guard();
    ~test_guard();
    test_guard(const test_guard &) = delete;
    test_guard &operator=(const test_guard &) = delete;

    // Log lines without their time stamp: "<level> <text1> <text2>".
    std::vector<std::string> log_lines();
    std::string err_text();
    std::vector<decoded_frame> frames() const;
    void clear_output();

  private:
    char *log_buf_ = nullptr;
    size_t log_len_ = 0;
    char *err_buf_ = nullptr;
    size_t err_len_ = 0;
    file_owner err_;  // g.err
};
