// Process state of arpwarden: options, the pair table, the offender history,
// the fake MAC, the counters and the open handles, kept in one structure.
// The daemon makes one instance at start; tests, fuzzers and benchmarks
// build their own and replace the link hooks in `io` so the logic runs
// without an interface.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/owners/owners.h"
#include "platform/program/pid_lock.h"

// Return codes of the daemon's routines. A routine that hits a fatal error
// logs it and hands one of the negative codes up to the capture loop, which
// ends the process: at once, or through the exit procedure.
enum guard_rc {
    GUARD_OK = 0,
    GUARD_EXIT = -1,      // exit(1) at once, nothing cleaned up
    GUARD_SHUTDOWN = -2,  // shut_down(1)
};

enum log_level { LOG_ERROR = 1, LOG_WARNING = 2, LOG_NOTICE = 3, LOG_INFO = 4 };

constexpr size_t PATH_LIMIT = 1023;       // -f/-e, -l, -p
constexpr size_t TEMPLATE_LIMIT = 17;     // -m
constexpr size_t FILTER_LIMIT = 127;      // -c
constexpr size_t FILTER_CUT = 118;        // -c text kept before " and arp"
constexpr size_t USER_LIMIT = 15;         // -s
constexpr size_t IFACE_LIMIT = 15;        // interface operand
constexpr int HISTORY_LIMIT = 65536;      // -b

// The name the daemon gives itself in messages on standard error.
constexpr const char *PROGRAM_NAME = "arpwarden";

struct guard_options {
    std::string ethers_file = "/etc/ethers";
    std::string log_file;                 // empty: default from the interface
    std::string pid_file;                 // empty: default from the interface
    std::string fake_template = "de:ad:xx:xx:xx:xx";
    std::string filter_extra;             // -c, empty when absent
    bool have_filter = false;
    std::string user;                     // -s, empty when absent
    int update_secs = 0;                  // -u
    int regen_secs = 0;                   // -k
    int fakes = 2;                        // -n
    int fake_spacing_ms = 50;             // -t
    int history_slots = 10;               // -b
    int no_subst = 0;                     // -a
    int no_first = 0;                     // -j
    int grant = 0;                        // -g
    int read_only = 0;                    // -r
    int duplex = 0;                       // -x
    int bcast_fix = 0;                    // -z
    int hidden = 0;                       // -i
    int promisc = 0;                      // -o
    int verbose = 0;                      // -v
    int debug = 0;                        // -d, once per level
    bool foreground = false;              // --foreground: attached, logging as detached
    std::string iface;
};

// One permitted MAC-IP pair. The two pad bytes stay zero so that the first
// eight bytes of an entry can be compared as one word.
struct pair_entry {
    uint8_t mac[6] = {};
    uint8_t pad[2] = {};
    uint32_t ip = 0;    // network order, already ANDed with mask
    uint32_t mask = 0;  // network order; 0 for a single host
};
static_assert(sizeof(pair_entry) == 16);

// Entries in file order (entry 0 the own pair unless -j), with an index
// kept in step by clear_pairs and append_pair (pair_index.h).
struct pair_table {
    std::vector<pair_entry> entries;
    std::unordered_map<uint64_t, std::vector<int>> by_mac;  // entries of each MAC, in order
    std::unordered_map<uint32_t, int> by_ip;                // first single host of each address
    std::vector<int> networks;                              // entries with a mask, in order
};

struct bad_pair_record {
    uint8_t mac[6] = {};
    uint32_t ip = 0;
    int count = 0;  // 0: free slot
    time_t last_seen = 0;
};

// Newest record in the last slot.
struct bad_pair_history {
    std::vector<bad_pair_record> slots;
};

struct fake_mac_state {
    std::string text;           // current fake MAC as text
    uint8_t mac[6] = {};
    std::string previous_text;  // previous fake MAC
    uint8_t previous[6] = {};
    time_t next_regen = 0;
};

struct arp_counters {
    uint32_t who_has_total = 0;
    uint32_t mismatch_sender = 0;
    uint32_t nonzero_target = 0;
    uint32_t nonbcast_target = 0;
    uint32_t my_mac = 0;
    uint32_t fake_mac = 0;
    uint32_t prefake_mac = 0;
    uint32_t weird_gratuitous = 0;
    uint32_t good_gratuitous = 0;
    uint32_t zero_mac = 0;
    uint32_t zero_ip = 0;
    uint32_t good_pair = 0;
    uint32_t new_pair = 0;
    uint32_t bad_ip = 0;
    uint32_t bad_mac = 0;
    uint32_t bad_gratuitous = 0;
    uint32_t bad_target_ip = 0;
    uint32_t bad_pairs = 0;
};

// Where the pair file is being read, so that the messages about one of its
// lines name the file and the line. In check mode (`report` set) every
// refused line is printed there instead of logged, and the lines counted.
struct pair_file_reading {
    std::string path;        // empty while no file is read
    int line = 0;
    FILE *report = nullptr;
    int entries = 0;         // lines holding a pair, used or refused
    int refused = 0;
};

struct guard_state;

// What the logic needs from the link and the clock. The daemon uses the
// real ones (link_io.cpp); tests put recorders in their place.
struct guard_io {
    // The interface's MAC and IPv4 address; on failure fills err, returns -1.
    int (*own_pair)(guard_state &, uint8_t mac[6], uint32_t *ip, std::string &err);
    // Address of a dotted quad or host name, network order; all ones when
    // unknown.
    uint32_t (*resolve)(guard_state &, const char *name);
    // Writes the frame built in the libnet context; -1 and err on failure.
    int (*write_frame)(guard_state &, std::string &err);
    void (*sleep_ms)(guard_state &, int ms);
    time_t (*now)();
};

extern const guard_io real_guard_io;

struct guard_state {
    guard_options opt;
    const char *progname = "arpwarden";
    std::string filter;               // capture filter text
    file_owner log;                   // the open log file
    FILE *err = stderr;               // standard error (traces, echoes); not owned
    pair_table table;
    bad_pair_history history;
    fake_mac_state fake;
    arp_counters counters;
    time_t next_ethers_check = 0;
    time_t ethers_mtime = 0;
    pair_file_reading reading;
    pcap_owner capture;
    libnet_owner net;
    pid_lock pid;                     // the pid file, locked while the daemon lives
    struct stat pid_file_id = {};     // which file it is (device and inode)
    bool echo_errors = false;         // while starting: error lines go to standard error too
    int frame_rc = GUARD_OK;                    // fatal return of a frame, for the capture loop
    std::atomic<int> pending_signal = 0;        // HUP/USR1/USR2 for the deferred work
    static_assert(std::atomic<int>::is_always_lock_free, "set from the signal handler");
    volatile sig_atomic_t received_signal = 0;  // last one, to be logged by the loop
    volatile sig_atomic_t stop_signal = 0;      // INT/TERM: leave the loop
    guard_io io = real_guard_io;
};
