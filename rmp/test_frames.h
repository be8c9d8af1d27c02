// Helpers of the unit tests: frames built byte by byte, the messages
// logged, and a scratch boot directory.
#pragma once

#include "rmp/frame_layout.h"
#include "rmp/message_log.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace rmp::testing {

using Bytes = std::vector<uint8_t>;

inline const uint8_t CLIENT_A[6] = {0x08, 0x00, 0x09, 0x0a, 0x0b, 0x0c};
inline const uint8_t CLIENT_B[6] = {0x08, 0x00, 0x09, 0x11, 0x22, 0x33};
inline const uint8_t RMP_MCAST[6] = {0x09, 0x00, 0x09, 0x00, 0x00, 0x04};

// Common header of a request from `src`, `len` bytes in all.
inline Bytes request(const uint8_t *src, uint8_t type, size_t len)
{
    Bytes f(len, 0);
    std::memcpy(&f[OFF_DST], RMP_MCAST, 6);
    std::memcpy(&f[OFF_SRC], src, 6);
    put16(&f[OFF_LEN], static_cast<uint16_t>(len - 14));
    f[OFF_DSAP] = 0xF8;
    f[OFF_SSAP] = 0xF8;
    put16(&f[OFF_CTRL], 0x0300);
    put16(&f[OFF_DXSAP], 0x0608);
    put16(&f[OFF_SXSAP], 0x0609);
    f[OFF_TYPE] = type;
    return f;
}

inline Bytes boot_request(const uint8_t *src, uint32_t seq, uint16_t session, const std::string &name)
{
    Bytes f = request(src, RMP_BOOT_REQ, BRQ_FLNM + name.size());
    put32(&f[BRQ_SEQNO], seq);
    put16(&f[BRQ_SESSION], session);
    put16(&f[BRQ_VERSION], 2);
    std::memcpy(&f[BRQ_MACHTYPE], "HPS300", 6);
    f[BRQ_FLNMSIZE] = static_cast<uint8_t>(name.size());
    std::memcpy(f.data() + BRQ_FLNM, name.data(), name.size());
    return f;
}

inline Bytes read_request(const uint8_t *src, uint32_t offset, uint16_t session, uint16_t size)
{
    Bytes f = request(src, RMP_READ_REQ, RRQ_SIZE + 2);
    put32(&f[RRQ_OFFSET], offset);
    put16(&f[RRQ_SESSION], session);
    put16(&f[RRQ_SIZE], size);
    return f;
}

inline Bytes boot_done(const uint8_t *src, uint16_t session)
{
    Bytes f = request(src, RMP_BOOT_DONE, BDN_SESSION + 2);
    put16(&f[BDN_SESSION], session);
    return f;
}

inline void load(RmpFrame &rc, const Bytes &f, time_t sec = 1000)
{
    std::memset(rc.rmp, 0, sizeof rc.rmp);
    std::memcpy(rc.rmp, f.data(), f.size());
    rc.rmplen = f.size();
    rc.tstamp = {sec, 250};
}

// Messages of the test in progress.
struct LogCapture {
    static inline std::vector<std::pair<int, std::string>> logs;

    static void sink(int pri, const std::string &text) { logs.emplace_back(pri, text); }
    static void reset()
    {
        logs.clear();
        SetLogSink(sink);
    }
    static bool logged(const std::string &text)
    {
        for (auto &l : logs)
            if (l.second == text)
                return true;
        return false;
    }
};

// A fresh directory made the working directory for the test's life.
struct ScratchDir {
    std::filesystem::path old, path;
    ScratchDir()
    {
        old = std::filesystem::current_path();
        char tmpl[] = "/tmp/rmptest.XXXXXX";
        path = mkdtemp(tmpl);
        std::filesystem::current_path(path);
    }
    ~ScratchDir()
    {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(path);
    }
    void write(const std::string &name, const Bytes &data) const
    {
        std::ofstream(path / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    }
};

inline Bytes pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return b;
}

} // namespace rmp::testing
