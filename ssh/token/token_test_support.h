// Shared pieces of the unit tests: captured log lines, the fake provider
// module kept loaded, and message building.
#pragma once

#include <dlfcn.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ssh/common/log.h"
#include "ssh/common/sshbuf.h"

namespace token_test {

struct log_capture {
    std::vector<std::string> lines;
    log_capture()
    {
        log_init("tokenagent_test", SYSLOG_LEVEL_DEBUG3, SYSLOG_FACILITY_USER, 0);
        log_set_handler(&log_capture::handle, this);
    }
    ~log_capture() { log_set_handler(nullptr, nullptr); }
    static void handle(int, const char *msg, void *ctx) { static_cast<log_capture *>(ctx)->lines.emplace_back(msg); }
    bool has(const std::string &text) const
    {
        for (const auto &l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// Holds the fake module open for the whole test program, so its objects
// (made once) stay alive across provider loads.
inline void keep_fake_module_loaded()
{
    static void *handle = dlopen(FAKE_PKCS11_MODULE, RTLD_NOW);
    ASSERT_NE(handle, nullptr) << dlerror();
}

// One framed message: length, type, body.
inline std::string frame(uint8_t type, const std::string &body)
{
    std::string m;
    uint32_t len = static_cast<uint32_t>(body.size() + 1);
    m.push_back(static_cast<char>(len >> 24));
    m.push_back(static_cast<char>(len >> 16));
    m.push_back(static_cast<char>(len >> 8));
    m.push_back(static_cast<char>(len));
    m.push_back(static_cast<char>(type));
    return m + body;
}

inline std::string str(const std::string &s)
{
    std::string m;
    uint32_t len = static_cast<uint32_t>(s.size());
    m.push_back(static_cast<char>(len >> 24));
    m.push_back(static_cast<char>(len >> 16));
    m.push_back(static_cast<char>(len >> 8));
    m.push_back(static_cast<char>(len));
    return m + s;
}

inline std::string u32(uint32_t v)
{
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

} // namespace token_test
