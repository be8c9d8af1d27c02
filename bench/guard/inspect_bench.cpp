// In-process cost of the guard's frame path, decoding a captured ARP
// request and inspecting it against a 10,000-pair table, next to the cost
// of reading such a pair file. No link is involved: the counter-replies of a
// bad request are planned, not built.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arp/guard/arp_inspect.h"
#include "arp/guard/frame_decode.h"
#include "arp/guard/guard_state.h"
#include "arp/guard/pair_index.h"
#include "arp/guard/pair_table.h"

namespace {

constexpr uint32_t PAIRS = 10000;

void pair_of(uint32_t i, uint8_t mac[6], uint32_t *ip)
{
    const uint8_t m[6] = {0x02, 0x42, 0x00, 0x00, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    std::memcpy(mac, m, 6);
    *ip = htonl(0x0ac80000u | (i & 0xffff));
}

const uint8_t own_mac[6] = {0x02, 0x42, 0xff, 0, 0, 1};
const uint32_t own_ip = htonl(0x0ac8c801);

int own_pair(guard_state &, uint8_t mac[6], uint32_t *ip, std::string &)
{
    std::memcpy(mac, own_mac, 6);
    *ip = own_ip;
    return 0;
}

// Dotted quads only, as the file holds.
uint32_t resolve(guard_state &, const char *name)
{
    uint32_t ip;
    return inet_pton(AF_INET, name, &ip) == 1 ? ip : 0xffffffffu;
}

int no_write(guard_state &, std::string &)
{
    return 0;
}
void no_sleep(guard_state &, int) {}
time_t fixed_clock()
{
    return 1000;
}

std::string ethers_path()
{
    static std::string path = [] {
        std::string p = "/tmp/arpwarden_bench_ethers_" + std::to_string(getpid());
        file_owner f{std::fopen(p.c_str(), "w")};
        for (uint32_t i = 1; i <= PAIRS; i++) {
            uint8_t mac[6];
            uint32_t ip;
            pair_of(i, mac, &ip);
            const auto *b = reinterpret_cast<const uint8_t *>(&ip);
            std::fprintf(f.get(), "%02x:%02x:%02x:%02x:%02x:%02x %u.%u.%u.%u\n", mac[0], mac[1], mac[2], mac[3],
                         mac[4], mac[5], b[0], b[1], b[2], b[3]);
        }
        return p;
    }();
    return path;
}

// The table of the daemon after reading the pair file: the own pair, then
// pair 1 to PAIRS.
pair_table bench_table()
{
    pair_table t;
    pair_entry own;
    std::memcpy(own.mac, own_mac, 6);
    own.ip = own_ip;
    append_pair(t, own);
    for (uint32_t i = 1; i <= PAIRS; i++) {
        pair_entry e;
        pair_of(i, e.mac, &e.ip);
        append_pair(t, e);
    }
    return t;
}

struct bench_guard {
    pair_table table = bench_table();
    guard_options opt;
    fake_mac_state fake;
    bench_guard()
    {
        const uint8_t mac[6] = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01};
        std::memcpy(fake.mac, mac, 6);
        std::memcpy(fake.previous, mac, 6);
    }
};

std::vector<uint8_t> request(uint32_t sender, uint32_t target, bool listed = true)
{
    std::vector<uint8_t> f(42, 0);
    uint8_t mac[6], tmac[6];
    uint32_t ip, tip;
    pair_of(sender, mac, &ip);
    pair_of(target, tmac, &tip);
    if (!listed)
        mac[2] = 0x77;
    std::memset(f.data(), 0xff, 6);
    std::memcpy(&f[6], mac, 6);
    f[12] = 0x08, f[13] = 0x06, f[15] = 1, f[16] = 0x08, f[18] = 6, f[19] = 4, f[21] = 1;
    std::memcpy(&f[22], mac, 6);
    std::memcpy(&f[28], &ip, 4);
    std::memcpy(&f[38], &tip, 4);
    return f;
}

void run(benchmark::State &state, const std::vector<std::vector<uint8_t>> &frames, bench_guard &b)
{
    size_t i = 0;
    for (auto _ : state) {
        const auto &f = frames[i++ % frames.size()];
        const frame_reading r = decode_arp_frame(f.data(), f.size());
        benchmark::DoNotOptimize(inspect_request(*r.packet, b.table, b.opt, b.fake));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_good_request_random_pair(benchmark::State &state)
{
    bench_guard b;
    std::vector<std::vector<uint8_t>> frames;
    uint32_t seed = 12345;
    for (int i = 0; i < 4096; i++) {
        seed = seed * 1103515245u + 12345u;
        uint32_t s = 1 + (seed >> 8) % PAIRS;
        seed = seed * 1103515245u + 12345u;
        frames.push_back(request(s, 1 + (seed >> 8) % PAIRS));
    }
    run(state, frames, b);
}

void BM_good_request_last_pair(benchmark::State &state)
{
    bench_guard b;
    run(state, {request(PAIRS, PAIRS - 1)}, b);
}

void BM_bad_request_answered(benchmark::State &state)
{
    bench_guard b;
    run(state, {request(5000, 17, false)}, b);
}

void BM_read_pair_file(benchmark::State &state)
{
    guard_state g;  // no log file, no traces
    g.io = guard_io{own_pair, resolve, no_write, no_sleep, fixed_clock};
    g.err = nullptr;
    g.opt.ethers_file = ethers_path();
    for (auto _ : state)
        benchmark::DoNotOptimize(rescan_ethers(g));
    state.SetItemsProcessed(state.iterations() * PAIRS);
}

BENCHMARK(BM_good_request_random_pair);
BENCHMARK(BM_good_request_last_pair);
BENCHMARK(BM_bad_request_answered);
BENCHMARK(BM_read_pair_file)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(ethers_path().c_str());
    return 0;
}
