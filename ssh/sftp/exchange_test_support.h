// A fixture that runs whole exchanges through the dispatcher, in process,
// against a scratch directory: requests are framed, fed to the input queue
// and processed; the replies are taken apart.
#pragma once

#include "ssh/sftp/message_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ssh/common/account_copy.h"
#include "ssh/common/log.h"
#include "ssh/common/sshbuf.h"
#include "ssh/common/wire_names.h"
#include "ssh/sftp/handle_table.h"
#include "ssh/sftp/request_table.h"
#include "ssh/sftp/session.h"

namespace fs = std::filesystem;

namespace exchange_test {

struct SessionEnded {
    int status;
};

[[noreturn]] inline void throw_end(int status)
{
    throw SessionEnded{status};
}

// A request under construction: type, then fields appended in order.
struct Req {
    std::string body;
    explicit Req(uint8_t type) { body.push_back((char)type); }
    Req &u32(uint32_t v)
    {
        for (int s = 24; s >= 0; s -= 8)
            body.push_back((char)(v >> s));
        return *this;
    }
    Req &u64(uint64_t v) { return u32((uint32_t)(v >> 32)).u32((uint32_t)v); }
    Req &str(const std::string &s) { return u32((uint32_t)s.size()).raw(s); }
    Req &raw(const std::string &s)
    {
        body += s;
        return *this;
    }
    std::string framed() const
    {
        std::string out(4, '\0');
        for (int i = 0; i < 4; i++)
            out[(size_t)i] = (char)(body.size() >> (24 - 8 * i));
        out.append(body);
        return out;
    }
};

// One reply taken apart.
struct Reply {
    std::string b;
    size_t pos = 0;
    uint8_t type() { return (uint8_t)b[pos++]; }
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v = v << 8 | (uint8_t)b[pos++];
        return v;
    }
    uint64_t u64()
    {
        uint64_t hi = u32();
        return hi << 32 | u32();
    }
    std::string str()
    {
        uint32_t n = u32();
        std::string s = b.substr(pos, n);
        pos += n;
        return s;
    }
    bool done() const { return pos == b.size(); }
};

inline std::vector<std::string> log_lines;

inline void capture(int, const char *msg, void *)
{
    log_lines.emplace_back(msg);
}

class Exchange : public ::testing::Test {
protected:
    fs::path dir, old_cwd;

    void SetUp() override
    {
        old_cwd = fs::current_path();
        char tmpl[] = "/tmp/filegate_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::current_path(dir);
        session_end = throw_end;
        session.session_user = pwcopy(getpwuid(getuid()));
        session.client_address = "192.0.2.1";
        session.iqueue = sshbuf_new();
        session.oqueue = sshbuf_new();
        session.client_version = 0;
        session.init_received = 0;
        session.read_only = 0;
        session.refused_requests = session.permitted_requests = nullptr;
        session.log_level = SYSLOG_LEVEL_DEBUG3;
        log_init("filegate_test", SYSLOG_LEVEL_DEBUG3, SYSLOG_FACILITY_AUTH, 0);
        log_set_handler(capture, nullptr);
        log_lines.clear();
    }
    void TearDown() override
    {
        log_set_handler(nullptr, nullptr);
        process_reset();
        handle_table_reset();
        sshbuf_free(session.iqueue);
        sshbuf_free(session.oqueue);
        pwfree(session.session_user);
        session.session_user = nullptr;
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }

    void feed(const std::string &bytes) { ASSERT_EQ(sshbuf_put(session.iqueue, bytes.data(), bytes.size()), 0); }
    // Processes what the input queue holds; the replies queued meanwhile.
    std::vector<Reply> run()
    {
        for (int guard = 0; guard < 10000; guard++) {
            size_t before = sshbuf_len(session.iqueue);
            process();
            if (sshbuf_len(session.iqueue) == before)
                break;
        }
        std::vector<Reply> out;
        while (sshbuf_len(session.oqueue) >= 4) {
            uint32_t n = get_u32(sshbuf_ptr(session.oqueue));
            Reply r;
            r.b.assign(reinterpret_cast<const char *>(sshbuf_ptr(session.oqueue)) + 4, n);
            sshbuf_consume(session.oqueue, 4 + (size_t)n);
            out.push_back(r);
        }
        return out;
    }
    std::vector<Reply> send(const Req &r)
    {
        feed(r.framed());
        return run();
    }
    Reply one(const Req &r)
    {
        auto v = send(r);
        EXPECT_EQ(v.size(), 1u);
        return v.empty() ? Reply{} : v[0];
    }
    void init(uint32_t version = 3)
    {
        auto v = send(Req(1).u32(version));
        ASSERT_EQ(v.size(), 1u);
    }
    // The code of a STATUS reply with the given id.
    uint32_t status(const Req &r, uint32_t id)
    {
        Reply rep = one(r);
        EXPECT_EQ(rep.type(), 101);
        EXPECT_EQ(rep.u32(), id);
        return rep.u32();
    }
    std::string handle_of(const Req &r)
    {
        Reply rep = one(r);
        EXPECT_EQ(rep.type(), 102);
        rep.u32();
        return rep.str();
    }
    std::string open(const std::string &path, uint32_t flags, uint32_t id = 1)
    {
        return handle_of(Req(3).u32(id).str(path).u32(flags).u32(0));
    }
    bool logged(const std::string &text) const
    {
        for (const auto &l : log_lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    int ends_with(const std::string &bytes)
    {
        try {
            feed(bytes);
            run();
        } catch (const SessionEnded &e) {
            return e.status;
        }
        return -1;
    }
    static void write_file(const fs::path &p, const std::string &data) { std::ofstream(p, std::ios::binary) << data; }
    static std::string read_file(const fs::path &p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

} // namespace exchange_test
