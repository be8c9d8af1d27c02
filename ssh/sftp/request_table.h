// The request tables, their search and the request policy.
#pragma once

#include <cstdint>

typedef void request_fn(uint32_t id);

struct request_handler {
    const char *name;      // shown by -Q requests, matched by -P and -p
    const char *extension; // name the client sends (extended requests)
    const char *version;   // version text announced with it in VERSION
    unsigned type;         // message type (numbered requests), else 0
    request_fn *handler;   // nullptr ends a table
    int writes;            // refused in read-only mode
};

extern const struct request_handler handlers[];
extern const struct request_handler extended_handlers[];

// The numbered row of a message type, or nullptr.
const struct request_handler *find_request(unsigned type);
// The extended row whose extension name equals name exactly, or nullptr.
const struct request_handler *find_extended_request(const char *name);

// Read-only mode and the -P and -p lists (nullptr when unset).
struct request_policy {
    int read_only;
    const char *refused;
    const char *permitted;
};
// 1 if the policy lets the row's request run, else 0; logs why it refuses.
int request_allowed(const struct request_handler *h, const struct request_policy *policy);
