// Whole exchanges through the dispatcher, in process, against a scratch
// directory: framing, the version exchange, policy and the handlers.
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
#include "ssh/sftp/handle_table.h"
#include "ssh/sftp/request_table.h"
#include "ssh/sftp/session.h"

namespace fs = std::filesystem;

namespace {

struct SessionEnded {
    int status;
};

[[noreturn]] void throw_end(int status)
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

std::vector<std::string> log_lines;

void capture(int, const char *msg, void *)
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

TEST_F(Exchange, VersionReplyListsTheFiveExtensions)
{
    for (int round = 0; round < 2; round++) {  // a second INIT is answered again
        Reply v = one(Req(1).u32(6));
        EXPECT_EQ(v.type(), 2);
        EXPECT_EQ(v.u32(), 3u);
        const char *want[][2] = {{"posix-rename", "1"}, {"statvfs", "2"}, {"fstatvfs", "2"}, {"hardlink", "1"}, {"fsync", "1"}};
        for (auto &w : want) {
            EXPECT_EQ(v.str(), std::string(w[0]) + "@" SFTP_VENDOR_DOMAIN);
            EXPECT_EQ(v.str(), w[1]);
        }
        EXPECT_TRUE(v.done());
    }
    EXPECT_EQ(session.client_version, 6u);
}

TEST_F(Exchange, RequestsBeforeInitAreFatal)
{
    EXPECT_EQ(ends_with(Req(3).u32(1).str("x").u32(1).u32(0).framed()), 255);
    EXPECT_TRUE(logged("Received 3 request before init"));
    sshbuf_reset(session.iqueue);
    EXPECT_EQ(ends_with(Req(200).u32(1).str("fsync@" SFTP_VENDOR_DOMAIN).framed()), 255);
    EXPECT_TRUE(logged("Received extended request before init"));
}

TEST_F(Exchange, MessageSizeLimit)
{
    init();
    // Exactly the limit is taken (as an unknown type: no reply); one byte more ends the session.
    std::string big = Req(99).u32(7).raw(std::string(262144 - 5, 'x')).framed();
    feed(big);
    EXPECT_TRUE(run().empty());
    EXPECT_EQ(sshbuf_len(session.iqueue), 0u);
    EXPECT_TRUE(logged("Unknown message 99"));
    std::string over = Req(99).u32(7).raw(std::string(262144 - 4, 'x')).framed();
    EXPECT_EQ(ends_with(over.substr(0, 10)), 11);
    EXPECT_TRUE(logged("bad message from 192.0.2.1 local user " + std::string(session.session_user->pw_name)));
    EXPECT_EQ(sshbuf_len(session.iqueue), 10u);  // nothing consumed
}

TEST_F(Exchange, SplitMessageWaitsUntilComplete)
{
    init();
    std::string m = Req(16).u32(5).str(".").framed();
    feed(m.substr(0, 4));
    EXPECT_TRUE(run().empty());
    for (size_t i = 4; i + 1 < m.size(); i++) {
        feed(m.substr(i, 1));
        ASSERT_TRUE(run().empty()) << i;
    }
    feed(m.substr(m.size() - 1));
    auto v = run();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].type(), 104);
    EXPECT_EQ(v[0].u32(), 5u);
}

TEST_F(Exchange, UnknownTypeAndExtensionAndTrailingBytes)
{
    init();
    EXPECT_TRUE(send(Req(77).u32(3)).empty());
    EXPECT_TRUE(logged("Unknown message 77"));
    EXPECT_EQ(status(Req(200).u32(4).str("nonesuch@example.com"), 4), 8u);
    EXPECT_TRUE(logged("Unknown extended request \"nonesuch@example.com\""));
    EXPECT_EQ(status(Req(200).u32(5).str("FSYNC@" SFTP_VENDOR_DOMAIN).str("\0\0\0\0"), 5), 8u);
    // Trailing garbage after a request's fields is skipped; the next request is served.
    feed(Req(16).u32(6).str(".").raw("garbage").framed() + Req(16).u32(7).str("/").framed());
    auto v = run();
    ASSERT_EQ(v.size(), 2u);
    v[1].type();
    EXPECT_EQ(v[1].u32(), 7u);
}

TEST_F(Exchange, HandlerReadingPastItsMessageEndsTheSession)
{
    init();
    // A CLOSE whose length covers only the id: the handle is read from the next message.
    std::string m = Req(4).u32(1).framed() + Req(16).u32(2).str(".").framed();
    EXPECT_EQ(ends_with(m), 255);
    EXPECT_TRUE(logged("msg_len 5 < consumed"));
}

TEST_F(Exchange, StatusLayoutFollowsClientVersion)
{
    init(2);
    Reply r = one(Req(4).u32(9).str("\0\0\0\0"));
    EXPECT_EQ(r.type(), 101);
    EXPECT_EQ(r.u32(), 9u);
    EXPECT_EQ(r.u32(), 2u);
    EXPECT_TRUE(r.done());  // no text, no language tag
    init(3);
    r = one(Req(16).u32(1).str("/nonexistent-dir/x"));
    EXPECT_EQ(r.type(), 101);
    r.u32();
    EXPECT_EQ(r.u32(), 2u);
    EXPECT_EQ(r.str(), "No such file");
    EXPECT_EQ(r.str(), "");
    EXPECT_TRUE(r.done());
}

TEST_F(Exchange, OpenFlagsModesAndReadOnly)
{
    init();
    mode_t old = umask(022);
    EXPECT_EQ(status(Req(3).u32(1).str("missing").u32(0x1).u32(0), 1), 2u);
    std::string h = open("created", 0x1 | 0x8);
    EXPECT_EQ(fs::status(dir / "created").permissions(), fs::perms(0644));
    EXPECT_TRUE(logged("open \"created\" flags READ,CREATE mode 0666"));
    umask(old);
    write_file(dir / "ro", "abc");
    session.read_only = 1;
    EXPECT_EQ(open("ro", 0x1, 2).size(), 4u);
    EXPECT_EQ(status(Req(3).u32(3).str("ro").u32(0x1 | 0x10).u32(0), 3), 3u);
    EXPECT_EQ(status(Req(3).u32(4).str("ro").u32(0x2).u32(0), 4), 3u);
    EXPECT_EQ(status(Req(3).u32(5).str("new").u32(0x1 | 0x8).u32(0), 5), 3u);
    EXPECT_TRUE(logged("Refusing open request in read-only mode"));
    EXPECT_EQ(status(Req(6).u32(6).str(h).u64(0).str("x"), 6), 3u);
    EXPECT_TRUE(logged("Refusing write request in read-only mode"));
    EXPECT_EQ(read_file(dir / "ro"), "abc");
}

TEST_F(Exchange, ReadCapEofAndAppend)
{
    init();
    write_file(dir / "big", std::string(100000, 'b'));
    std::string h = open("big", 0x1);
    Reply d = one(Req(5).u32(2).str(h).u64(0).u32(100000));
    EXPECT_EQ(d.type(), 103);
    d.u32();
    EXPECT_EQ(d.str().size(), 65536u);
    d = one(Req(5).u32(3).str(h).u64(99990).u32(100));
    d.type();
    d.u32();
    EXPECT_EQ(d.str(), std::string(10, 'b'));  // a short read as it is
    EXPECT_EQ(status(Req(5).u32(4).str(h).u64(100000).u32(10), 4), 1u);
    EXPECT_EQ(status(Req(5).u32(5).str(h).u64(200000).u32(10), 5), 1u);

    write_file(dir / "log", "start");
    std::string a = open("log", 0x2 | 0x4, 6);
    EXPECT_EQ(status(Req(6).u32(7).str(a).u64(0).str("-end"), 7), 0u);
    EXPECT_EQ(read_file(dir / "log"), "start-end");
    std::string w = open("log", 0x2, 8);
    EXPECT_EQ(status(Req(6).u32(9).str(w).u64(2).str("XY"), 9), 0u);
    EXPECT_EQ(read_file(dir / "log"), "stXYt-end");
    EXPECT_EQ(status(Req(4).u32(10).str(w), 10), 0u);
    EXPECT_TRUE(logged("close \"log\" bytes read 0 written 2"));
}

TEST_F(Exchange, InvalidHandles)
{
    init();
    write_file(dir / "f", "x");
    std::string h = open("f", 0x1);
    ASSERT_EQ(status(Req(4).u32(2).str(h), 2), 0u);
    const std::string bad[] = {std::string("\0\0\0", 3), std::string("\0\0\0\0\0", 5), h /* closed */};
    for (const auto &b : bad) {
        EXPECT_EQ(status(Req(4).u32(3).str(b), 3), 2u);   // close
        EXPECT_EQ(status(Req(5).u32(4).str(b).u64(0).u32(1), 4), 4u);  // read
        EXPECT_EQ(status(Req(6).u32(5).str(b).u64(0).str("z"), 5), 4u);  // write
        EXPECT_EQ(status(Req(8).u32(6).str(b), 6), 4u);   // fstat
        EXPECT_EQ(status(Req(10).u32(7).str(b).u32(0), 7), 4u);  // fsetstat
        EXPECT_EQ(status(Req(12).u32(8).str(b), 8), 4u);  // readdir
        EXPECT_EQ(status(Req(200).u32(9).str("fstatvfs@" SFTP_VENDOR_DOMAIN).str(b), 9), 4u);
        EXPECT_EQ(status(Req(200).u32(10).str("fsync@" SFTP_VENDOR_DOMAIN).str(b), 10), 2u);
    }
    // A directory handle is not a file handle, nor the other way round.
    std::string d = handle_of(Req(11).u32(11).str("."));
    EXPECT_EQ(status(Req(5).u32(12).str(d).u64(0).u32(1), 12), 4u);
    std::string f = open("f", 0x1, 13);
    EXPECT_EQ(status(Req(12).u32(14).str(f), 14), 4u);
}

TEST_F(Exchange, HandlesComeBackLastFreedFirst)
{
    init();
    write_file(dir / "a", "");
    std::string h0 = open("a", 0x1), h1 = open("a", 0x1);
    EXPECT_EQ(h0, std::string("\0\0\0\0", 4));
    EXPECT_EQ(h1, std::string("\0\0\0\1", 4));
    ASSERT_EQ(status(Req(4).u32(2).str(h0), 2), 0u);
    EXPECT_EQ(open("a", 0x1), h0);
}

TEST_F(Exchange, ReaddirPagesOf100WithDotEntries)
{
    init();
    fs::create_directory(dir / "many");
    for (int i = 0; i < 248; i++)
        write_file(dir / "many" / std::to_string(i), "");
    std::string d = handle_of(Req(11).u32(1).str("many"));
    std::vector<uint32_t> counts;
    std::vector<std::string> names;
    for (uint32_t id = 2;; id++) {
        Reply r = one(Req(12).u32(id).str(d));
        uint8_t t = r.type();
        r.u32();
        if (t == 101) {
            EXPECT_EQ(r.u32(), 1u);
            break;
        }
        ASSERT_EQ(t, 104);
        uint32_t n = r.u32();
        counts.push_back(n);
        for (uint32_t i = 0; i < n; i++) {
            names.push_back(r.str());
            std::string longname = r.str();
            EXPECT_NE(longname.find(names.back()), std::string::npos);
            EXPECT_EQ(r.u32(), 0xfu);  // full attributes follow
            r.pos += 8 + 8 + 4 + 8;
        }
        EXPECT_TRUE(r.done());
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{100, 100, 50}));
    EXPECT_NE(std::find(names.begin(), names.end(), "."), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), ".."), names.end());
}

TEST_F(Exchange, RealpathAndReadlinkGiveEmptyAttributes)
{
    init();
    Reply r = one(Req(16).u32(1).str(""));
    EXPECT_EQ(r.type(), 104);
    r.u32();
    EXPECT_EQ(r.u32(), 1u);
    std::string canon = fs::canonical(dir).string();
    EXPECT_EQ(r.str(), canon);
    EXPECT_EQ(r.str(), canon);
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_TRUE(r.done());

    EXPECT_EQ(status(Req(20).u32(2).str("target").str("link"), 2), 0u);
    EXPECT_EQ(fs::read_symlink(dir / "link"), "target");
    r = one(Req(19).u32(3).str("link"));
    EXPECT_EQ(r.type(), 104);
    r.u32();
    EXPECT_EQ(r.u32(), 1u);
    EXPECT_EQ(r.str(), "target");
    EXPECT_EQ(r.str(), "target");
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_EQ(status(Req(20).u32(4).str("other").str("link"), 4), 4u);  // exists
}

TEST_F(Exchange, RenameNeverReplacesPosixRenameDoes)
{
    init();
    write_file(dir / "a", "A");
    write_file(dir / "b", "B");
    EXPECT_EQ(status(Req(18).u32(1).str("a").str("b"), 1), 4u);
    EXPECT_EQ(read_file(dir / "a"), "A");
    EXPECT_EQ(read_file(dir / "b"), "B");
    EXPECT_EQ(status(Req(18).u32(2).str("a").str("c"), 2), 0u);
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(read_file(dir / "c"), "A");
    fs::create_directory(dir / "d1");
    fs::create_directory(dir / "d2");
    EXPECT_EQ(status(Req(18).u32(3).str("d1").str("d2"), 3), 4u);  // not a file: rename unless the target exists
    EXPECT_EQ(status(Req(18).u32(4).str("d1").str("d3"), 4), 0u);
    EXPECT_EQ(status(Req(18).u32(5).str("nope").str("x"), 5), 2u);
    EXPECT_EQ(status(Req(200).u32(6).str("posix-rename@" SFTP_VENDOR_DOMAIN).str("c").str("b"), 6), 0u);
    EXPECT_EQ(read_file(dir / "b"), "A");
    EXPECT_EQ(status(Req(200).u32(7).str("hardlink@" SFTP_VENDOR_DOMAIN).str("b").str("h"), 7), 0u);
    EXPECT_EQ(fs::hard_link_count(dir / "b"), 2u);
}

TEST_F(Exchange, SetstatRunsEveryStepLastFailureWins)
{
    init();
    fs::create_directory(dir / "d");
    fs::permissions(dir / "d", fs::perms(0755));
    // Truncating a directory fails (EISDIR: 4); the mode still changes.
    EXPECT_EQ(status(Req(9).u32(1).str("d").u32(0x1 | 0x4).u64(0).u32(0700), 1), 4u);
    EXPECT_EQ(fs::status(dir / "d").permissions(), fs::perms(0700));
    write_file(dir / "f", "12345");
    EXPECT_EQ(status(Req(9).u32(2).str("f").u32(0x1 | 0x4 | 0x8).u64(2).u32(0600).u32(1000000000).u32(1500000000), 2),
              0u);
    struct stat st;
    ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 2);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_mtime, 1500000000);
    EXPECT_EQ(st.st_atime, 1000000000);
    EXPECT_EQ(status(Req(9).u32(3).str("missing").u32(0x4).u32(0600), 3), 2u);
    // fsetstat on the descriptor.
    std::string h = open("f", 0x1 | 0x2, 4);
    EXPECT_EQ(status(Req(10).u32(5).str(h).u32(0x1 | 0x4).u64(1).u32(0640), 5), 0u);
    ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(Exchange, StatFamilyAndDirectories)
{
    init();
    write_file(dir / "f", "hello");
    fs::create_symlink("f", dir / "l");
    Reply r = one(Req(17).u32(1).str("l"));
    EXPECT_EQ(r.type(), 105);
    r.u32();
    EXPECT_EQ(r.u32(), 0xfu);
    EXPECT_EQ(r.u64(), 5u);
    r = one(Req(7).u32(2).str("l"));
    r.type();
    r.u32();
    r.u32();
    r.u64();
    r.u32();
    r.u32();
    EXPECT_TRUE(S_ISLNK(r.u32()));
    EXPECT_EQ(status(Req(14).u32(3).str("nd").u32(0x4).u32(0700), 3), 0u);
    EXPECT_EQ(fs::status(dir / "nd").permissions() & fs::perms(0077), fs::perms::none);
    EXPECT_EQ(status(Req(14).u32(4).str("nd").u32(0), 4), 4u);  // EEXIST
    EXPECT_EQ(status(Req(15).u32(5).str("nd"), 5), 0u);
    EXPECT_EQ(status(Req(13).u32(6).str("f"), 6), 0u);
    EXPECT_EQ(status(Req(13).u32(7).str("f"), 7), 2u);
    r = one(Req(200).u32(8).str("statvfs@" SFTP_VENDOR_DOMAIN).str("."));
    EXPECT_EQ(r.type(), 201);
    EXPECT_EQ(r.u32(), 8u);
    EXPECT_GT(r.u64(), 0u);  // block size
    r.pos += 9 * 8;
    EXPECT_GT(r.u64(), 0u);  // longest name
    EXPECT_TRUE(r.done());
}

TEST_F(Exchange, PolicyRefusalsAnswerPermissionDenied)
{
    init();
    session.refused_requests = const_cast<char *>("remove");
    session.permitted_requests = const_cast<char *>("remove,rename,realpath");
    write_file(dir / "f", "");
    EXPECT_EQ(status(Req(13).u32(1).str("f"), 1), 3u);
    EXPECT_TRUE(logged("Refusing blacklisted remove request"));
    EXPECT_TRUE(fs::exists(dir / "f"));
    EXPECT_EQ(status(Req(18).u32(2).str("f").str("g"), 2), 0u);
    EXPECT_EQ(status(Req(14).u32(3).str("x").u32(0), 3), 3u);
    EXPECT_TRUE(logged("Refusing non-whitelisted mkdir request"));
    EXPECT_EQ(status(Req(200).u32(4).str("statvfs@" SFTP_VENDOR_DOMAIN).str("."), 4), 3u);
    session.refused_requests = session.permitted_requests = nullptr;
}

TEST_F(Exchange, SessionExitLogsForcedCloseLines)
{
    init();
    write_file(dir / "f", "data");
    std::string h = open("f", 0x1);
    one(Req(5).u32(2).str(h).u64(0).u32(10));
    handle_of(Req(11).u32(3).str("."));
    try {
        session_exit(0);
    } catch (const SessionEnded &e) {
        EXPECT_EQ(e.status, 0);
    }
    EXPECT_TRUE(logged("forced close \"f\" bytes read 4 written 0"));
    EXPECT_TRUE(logged("forced closedir \".\""));
    EXPECT_EQ(log_lines.back(), "session closed for local user " + std::string(session.session_user->pw_name) +
                                    " from [192.0.2.1]");
}

} // namespace
