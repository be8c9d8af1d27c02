#include "arp/guard/guard_test_support.h"

#include <arpa/inet.h>
#include <libnet.h>
#include <netinet/ether.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "arp/guard/guard_text.h"

time_t test_guard::clock = 1000000;

namespace {

test_guard *current = nullptr;

int fixed_own_pair(guard_state &, uint8_t mac[6], uint32_t *ip, std::string &)
{
    std::memcpy(mac, ether_aton(test_guard::own_mac)->ether_addr_octet, 6);
    inet_pton(AF_INET, test_guard::own_ip, ip);
    return 0;
}

// Dotted quads only, and one host name: tests never ask a name service.
uint32_t offline_resolve(guard_state &g, const char *name)
{
    if (std::strcmp(name, "gateway.lab") == 0)
        return htonl(0x0a0000fe);
    char text[256];
    std::snprintf(text, sizeof text, "%s", name);
    return libnet_name2addr4(g.net.get(), text, LIBNET_DONT_RESOLVE);
}

int record_frame(guard_state &g, std::string &err)
{
    uint8_t *packet = nullptr;
    uint32_t size = 0;
    if (libnet_pblock_coalesce(g.net.get(), &packet, &size) == -1) {
        err = libnet_geterror(g.net.get());
        return -1;
    }
    current->sent.emplace_back(packet, packet + size);
    std::free(packet);
    return 0;
}

void record_sleep(guard_state &, int ms)
{
    current->sleeps.push_back(ms);
}

time_t test_clock()
{
    return test_guard::clock;
}

void put_mac(uint8_t *at, const char *text)
{
    struct ether_addr *a = ether_aton(text);
    if (a == nullptr)
        throw std::invalid_argument(text);
    std::memcpy(at, a->ether_addr_octet, 6);
}

void put_ip(uint8_t *at, const char *text)
{
    if (inet_pton(AF_INET, text, at) != 1)
        throw std::invalid_argument(text);
}

}  // namespace

std::ostream &operator<<(std::ostream &os, const decoded_frame &f)
{
    return os << "{op " << f.op << " " << f.eth_src << " -> " << f.eth_dst << " sdr " << f.sender_mac << " "
              << f.sender_ip << " trg " << f.target_mac << " " << f.target_ip << "}";
}

std::vector<uint8_t> arp_frame(uint16_t op, const char *eth_dst, const char *eth_src, const char *sender_mac,
                               const char *sender_ip, const char *target_mac, const char *target_ip)
{
    std::vector<uint8_t> f(42, 0);
    put_mac(&f[0], eth_dst);
    put_mac(&f[6], eth_src);
    f[12] = 0x08, f[13] = 0x06;
    f[14] = 0x00, f[15] = 0x01;
    f[16] = 0x08, f[17] = 0x00;
    f[18] = 6, f[19] = 4;
    f[20] = static_cast<uint8_t>(op >> 8), f[21] = static_cast<uint8_t>(op);
    put_mac(&f[22], sender_mac);
    put_ip(&f[28], sender_ip);
    put_mac(&f[32], target_mac);
    put_ip(&f[38], target_ip);
    return f;
}

decoded_frame decode_frame(const std::vector<uint8_t> &b)
{
    if (b.size() != 42)
        throw std::runtime_error("frame of " + std::to_string(b.size()) + " bytes");
    uint32_t sip, tip;
    std::memcpy(&sip, &b[28], 4);
    std::memcpy(&tip, &b[38], 4);
    return decoded_frame{static_cast<uint16_t>(b[20] << 8 | b[21]), mac_text(&b[0]).s, mac_text(&b[6]).s,
                         mac_text(&b[22]).s, ip_text(sip).s, mac_text(&b[32]).s, ip_text(tip).s};
}

std::string memory_stream::text()
{
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

test_guard::test_guard()
{
    setenv("TZ", "UTC", 1);
    tzset();
    current = this;
    g.io = guard_io{fixed_own_pair, offline_resolve, record_frame, record_sleep, test_clock};
    g.log.reset(open_memstream(&log_buf_, &log_len_));
    err_.reset(open_memstream(&err_buf_, &err_len_));
    g.err = err_.get();
    char errbuf[LIBNET_ERRBUF_SIZE];
    g.net.reset(libnet_init(LIBNET_NONE, nullptr, errbuf));
    if (!g.net || !g.log || !err_)
        throw std::runtime_error("test guard set-up failed");
    g.opt.iface = "eth0";
}

test_guard::~test_guard()
{
    // The streams are closed before their buffers are freed.
    g.log.reset();
    err_.reset();
    std::free(log_buf_);
    std::free(err_buf_);
    current = nullptr;
}

std::vector<std::string> test_guard::log_lines()
{
    std::fflush(g.log.get());
    std::vector<std::string> out;
    std::istringstream in(std::string(log_buf_, log_len_));
    std::string line;
    while (std::getline(in, line))
        out.push_back(line.size() > 16 ? line.substr(16) : line);
    return out;
}

std::string test_guard::err_text()
{
    std::fflush(g.err);
    return std::string(err_buf_, err_len_);
}

std::vector<decoded_frame> test_guard::frames() const
{
    std::vector<decoded_frame> out;
    for (const auto &f : sent)
        out.push_back(decode_frame(f));
    return out;
}

void test_guard::clear_output()
{
    std::fflush(g.log.get());
    std::fflush(g.err);
    std::fseek(g.log.get(), 0, SEEK_SET);
    std::fseek(g.err, 0, SEEK_SET);
    log_len_ = err_len_ = 0;
    sent.clear();
    sleeps.clear();
}
