// Runs the command-line steps of linkprobe against a fake link layer: names
// resolve from a small table, the interface's own address is fixed, and
// every context opening is recorded.
#pragma once

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arp/probe/option_parser.h"
#include "arp/probe/probe_hooks.h"
#include "arp/probe/probe_settings.h"
#include "arp/probe/target_setup.h"

struct fake_link {
    std::vector<std::string> opened;   // "<null>" for no interface
    uint32_t own_address = inet_addr("10.9.8.7");

    static int open(void *ctx, const probe_settings &, const char *ifname)
    {
        static_cast<fake_link *>(ctx)->opened.push_back(ifname ? ifname : "<null>");
        return 0;
    }
    static uint32_t resolve(void *, const char *host)
    {
        if (std::strcmp(host, "gw") == 0)
            return inet_addr("10.0.0.9");
        in_addr a;
        return inet_aton(host, &a) ? a.s_addr : 0xffffffffu;
    }
    static uint32_t own(void *ctx) { return static_cast<fake_link *>(ctx)->own_address; }
    probe_hooks hooks() { return probe_hooks{this, open, resolve, own}; }
};

// Text written to a memory stream.
struct captured_stream {
    char *data = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&data, &size);
    std::string text()
    {
        std::fflush(f);
        return std::string(data, size);
    }
    ~captured_stream()
    {
        std::fclose(f);
        std::free(data);
    }
};

struct command_line_run {
    probe_settings s;
    fake_link link;
    captured_stream out, err;
    step_result result = step_result::proceed;
    bool reached_target = false;   // the options passed

    // Options, and the target steps unless only_options.
    explicit command_line_run(std::vector<std::string> args, bool only_options = false)
    {
        args.insert(args.begin(), "linkprobe");
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(args.size());
        int first = argc;
        probe_hooks h = link.hooks();
        result = parse_options(argc, argv.data(), s, h, out.f, err.f, &first);
        if (result != step_result::proceed || only_options)
            return;
        reached_target = true;
        result = settle_target(s, argc, argv.data(), first, h, out.f, err.f);
    }
};

inline uint32_t ip(const char *text)
{
    return inet_addr(text);
}
