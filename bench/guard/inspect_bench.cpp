// In-process cost of the guard's frame handler for one ARP request against
// a 10,000-pair table, next to the cost of reading such a pair file.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <libnet.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arp/guard/arp_inspect.h"
#include "arp/guard/bad_pairs.h"
#include "arp/guard/fake_mac.h"
#include "arp/guard/guard_state.h"
#include "arp/guard/pair_table.h"

namespace {

constexpr uint32_t PAIRS = 10000;

void pair_of(uint32_t i, uint8_t mac[6], uint32_t *ip)
{
    const uint8_t m[6] = {0x02, 0x42, 0x00, 0x00, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    std::memcpy(mac, m, 6);
    *ip = htonl(0x0ac80000u | (i & 0xffff));
}

int own_pair(guard_state &, uint8_t mac[6], uint32_t *ip, std::string &)
{
    const uint8_t own[6] = {0x02, 0x42, 0xff, 0, 0, 1};
    std::memcpy(mac, own, 6);
    *ip = htonl(0x0ac8c801);
    return 0;
}

uint32_t resolve(guard_state &g, const char *name)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s", name);
    return libnet_name2addr4(g.net, text, LIBNET_DONT_RESOLVE);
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
        FILE *f = std::fopen(p.c_str(), "w");
        for (uint32_t i = 1; i <= PAIRS; i++) {
            uint8_t mac[6];
            uint32_t ip;
            pair_of(i, mac, &ip);
            const auto *b = reinterpret_cast<const uint8_t *>(&ip);
            std::fprintf(f, "%02x:%02x:%02x:%02x:%02x:%02x %u.%u.%u.%u\n", mac[0], mac[1], mac[2], mac[3], mac[4],
                         mac[5], b[0], b[1], b[2], b[3]);
        }
        std::fclose(f);
        return p;
    }();
    return path;
}

struct bench_guard {
    guard_state g;
    bench_guard()
    {
        g.io = guard_io{own_pair, resolve, no_write, no_sleep, fixed_clock};
        g.log = std::fopen("/dev/null", "w");
        g.err = g.log;
        char errbuf[LIBNET_ERRBUF_SIZE];
        g.net = libnet_init(LIBNET_NONE, nullptr, errbuf);
        g.opt.iface = "bench0";
        g.opt.ethers_file = ethers_path();
        g.opt.fake_spacing_ms = 0;
        make_fake_mac(g);
        init_bad_pairs(g);
        rescan_ethers(g);
    }
    ~bench_guard()
    {
        libnet_destroy(g.net);
        std::fclose(g.log);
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
        benchmark::DoNotOptimize(handle_frame_bytes(b.g, f.data(), f.size()));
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
    bench_guard b;
    for (auto _ : state)
        benchmark::DoNotOptimize(rescan_ethers(b.g));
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
