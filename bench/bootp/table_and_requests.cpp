// In-process costs of the BOOTP server: reading the generated host table,
// and answering one request (with the heap allocations it makes counted).
//
// BOOTP_TABLE names the table; BOOTP_MAC a hardware address listed in it.
#include "boot/common/boot_log.h"
#include "boot/common/bootp.h"
#include "boot/server/host_database.h"
#include "boot/server/host_table_reader.h"
#include "boot/server/request_handler.h"

#include <arpa/inet.h>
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

static const server_identity self = {"bench", {htonl(0x0a0000fe)}, htons(67), htons(68), 0};
static const request_lookups look = {
    find_host_by_hwaddr, find_host_by_ip,
    [](struct in_addr) -> const boot_interface * { return nullptr; }, public_file_size};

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
    static uint8_t packet_buffer[bootp_buffer_size];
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
        benchmark::DoNotOptimize(answer_request(packet_buffer, 300, self, look));
    }
    state.counters["allocs_per_request"] =
        static_cast<double>(allocations - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AnswerRequest);

BENCHMARK_MAIN();
