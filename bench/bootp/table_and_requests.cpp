// In-process costs of the BOOTP server: reading the generated host table,
// and answering one request (with the heap allocations it makes counted).
//
// BOOTP_TABLE names the table; BOOTP_MAC a hardware address listed in it.
#include "boot/common/report.h"
#include "boot/server/host_database.h"
#include "boot/server/host_table_reader.h"
#include "boot/server/request_handler.h"
#include "boot/server/server_state.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

extern "C" void *__libc_malloc(size_t);
static long allocations;

// Every allocation of the process passes here and is counted.
extern "C" void *malloc(size_t size)
{
    allocations++;
    return __libc_malloc(size);
}

static int discard(const uint8_t *, int, struct in_addr, uint16_t) { return 0; }
static int no_arp(struct in_addr, const uint8_t *, int) { return 0; }
static bool no_interface(struct in_addr, struct in_addr *) { return false; }

static void setup()
{
    static bool done = [] {
        log_setup(0);
        init_host_tables();
        host_table_path = std::getenv("BOOTP_TABLE");
        bootp_link = {discard, no_arp, no_interface};
        std::strcpy(server_name, "bench");
        return true;
    }();
    (void)done;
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
    unsigned mac[6];
    std::sscanf(std::getenv("BOOTP_MAC"), "%x:%x:%x:%x:%x:%x", &mac[0], &mac[1], &mac[2], &mac[3],
                &mac[4], &mac[5]);
    long before = allocations;
    for (auto _ : state) {
        std::memset(packet_buffer, 0, 300);
        packet_buffer[0] = 1;
        packet_buffer[1] = 1;
        packet_buffer[2] = 6;
        for (int i = 0; i < 6; i++)
            packet_buffer[28 + i] = static_cast<uint8_t>(mac[i]);
        packet_buffer[24] = 10; // giaddr set: no ARP entry
        std::memcpy(packet_buffer + 236, "\x63\x82\x53\x63\xff", 5);
        packet_length = 300;
        answer_request();
    }
    state.counters["allocs_per_request"] =
        static_cast<double>(allocations - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AnswerRequest);

BENCHMARK_MAIN();
