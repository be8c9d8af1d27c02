// In-process costs of the BOOTP server: reading the generated host table,
// and answering requests (with the heap allocations counted) through the
// look-ups the server uses, boot-file sizes included.
//
// BM_AnswerRequest/clients:N asks for N clients spread evenly over the
// table, in a scrambled order.  clients:1 asks for one client (the middle
// one) again and again: what an answer costs at a table's size, apart from
// the caches.  With the same N at every size, the working set is the same
// number of clients (though spread over more memory); clients:0 asks for
// every client of the table, so a large table is answered from memory
// rather than from the caches.
//
// BOOTP_TABLE names the table; BOOTP_MACS the file of its hardware
// addresses, one a line.
#include "boot/common/boot_log.h"
#include "boot/common/bootp.h"
#include "boot/server/boot_file_cache.h"
#include "boot/server/host_database.h"
#include "boot/server/host_table_reader.h"
#include "boot/server/request_handler.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern "C" void *__libc_malloc(size_t);
static long allocations;

// Every allocation of the process passes here and is counted.
extern "C" void *malloc(size_t size)
{
    allocations++;
    return __libc_malloc(size);
}

static const server_identity self = {"bench", {htonl(0x0a0000fe)}, htons(67), htons(68), 0};
static const request_lookups look = {
    find_host_by_hwaddr, find_host_by_ip,
    [](struct in_addr) -> const boot_interface * { return nullptr; }, cached_public_size};

static void setup()
{
    static bool done = [] {
        log_setup(0);
        init_host_tables();
        host_table_path = std::getenv("BOOTP_TABLE");
        return true;
    }();
    (void)done;
}

static std::vector<std::array<uint8_t, 6>> table_macs()
{
    std::vector<std::array<uint8_t, 6>> macs;
    std::ifstream in(std::getenv("BOOTP_MACS"));
    std::string line;
    unsigned b[6];
    while (std::getline(in, line))
        if (std::sscanf(line.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) == 6)
            macs.push_back({static_cast<uint8_t>(b[0]), static_cast<uint8_t>(b[1]),
                            static_cast<uint8_t>(b[2]), static_cast<uint8_t>(b[3]),
                            static_cast<uint8_t>(b[4]), static_cast<uint8_t>(b[5])});
    return macs;
}

static void BM_ReadTable(benchmark::State &state)
{
    setup();
    for (auto _ : state)
        load_host_table(1);
}
BENCHMARK(BM_ReadTable)->Unit(benchmark::kMillisecond);

static void BM_AnswerRequest(benchmark::State &state)
{
    setup();
    load_host_table(1);
    auto macs = table_macs();
    if (macs.empty()) {
        state.SkipWithError("BOOTP_MACS lists no address");
        return;
    }
    size_t clients = state.range(0) > 0 ? std::min(static_cast<size_t>(state.range(0)), macs.size())
                                        : macs.size();
    // The requests in the order they come, read one after the other.
    std::vector<std::array<uint8_t, 6>> order(clients);
    for (size_t i = 0; i < clients; i++)
        order[i] = macs[((i * 2654435761u) % clients * 2 + 1) * macs.size() / (2 * clients)];
    static uint8_t packet_buffer[bootp_buffer_size];
    auto answer = [](const std::array<uint8_t, 6> &mac) {
        std::memset(packet_buffer, 0, 300);
        packet_buffer[0] = 1;
        packet_buffer[1] = 1;
        packet_buffer[2] = 6;
        std::memcpy(packet_buffer + 28, mac.data(), 6);
        packet_buffer[24] = 10; // giaddr set: no ARP entry
        std::memcpy(packet_buffer + 236, "\x63\x82\x53\x63\xff", 5);
        benchmark::DoNotOptimize(answer_request(packet_buffer, 300, 0, self, look));
    };
    // Every client once first, as a running server has seen them.
    for (const auto &mac : order)
        answer(mac);
    size_t next = 0;
    long before = allocations;
    for (auto _ : state) {
        answer(order[next]);
        next = next + 1 == clients ? 0 : next + 1;
    }
    state.counters["allocs_per_request"] =
        static_cast<double>(allocations - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AnswerRequest)->ArgName("clients")->Arg(1)->Arg(1000)->Arg(0);

BENCHMARK_MAIN();
