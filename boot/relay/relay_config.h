// Settings of the relay, fixed at start-up.
#pragma once

#include "boot/common/bootp.h"

#include <cstdint>
#include <netinet/in.h>

constexpr unsigned relay_max_hops_default = 4;
constexpr unsigned relay_max_hops_limit = 16;
constexpr unsigned relay_min_wait_default = 3;     // seconds
constexpr unsigned relay_min_wait_limit = 60;
constexpr long relay_idle_timeout_default = 900;   // seconds; 0 = never

struct relay_config {
    int standalone = 1;                  // 1 = own socket; 0 = socket on descriptor 0
    unsigned max_hops = relay_max_hops_default;
    unsigned min_wait = relay_min_wait_default;
    long idle_timeout = relay_idle_timeout_default;
    struct in_addr own_addr = {0};       // giaddr of requests that have none
    struct in_addr server_addr = {0};    // where requests go
    uint16_t server_port = bootp_server_port_default;   // host order
    uint16_t client_port = bootp_client_port_default;
};
