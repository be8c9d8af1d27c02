// The extensions beyond the basic protocol, the handle cap and WRITE at an
// offset, through the dispatcher against a scratch directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "ssh/sftp/exchange_test_support.h"

namespace {

using namespace exchange_test;

class Extensions : public Exchange {
protected:
    void TearDown() override
    {
        handle_set_limit(SFTP_MAX_HANDLES);
        Exchange::TearDown();
    }
    static Req ext(uint32_t id, const char *name) { return std::move(Req(200).u32(id).str(name)); }
    // The one name of a NAME reply, or "status N".
    std::string resolved(const Req &r)
    {
        Reply rep = one(r);
        uint8_t t = rep.type();
        rep.u32();
        if (t == 101)
            return "status " + std::to_string(rep.u32());
        EXPECT_EQ(t, 104);
        EXPECT_EQ(rep.u32(), 1u);
        std::string name = rep.str();
        EXPECT_EQ(rep.str(), name);
        EXPECT_EQ(rep.u32(), 0u);  // empty attributes
        return name;
    }
};

TEST_F(Extensions, LimitsAreTheOnesEnforced)
{
    init();
    handle_set_limit(321);
    Reply r = one(ext(1, "limits" SSH_EXT_SUFFIX));
    EXPECT_EQ(r.type(), 201);
    EXPECT_EQ(r.u32(), 1u);
    EXPECT_EQ(r.u64(), 262144u);  // message
    EXPECT_EQ(r.u64(), 65536u);   // READ
    uint64_t max_write = r.u64();
    EXPECT_EQ(r.u64(), 321u);     // open handles
    EXPECT_TRUE(r.done());
    // A WRITE of that length fits in one message and is served.
    std::string h = open("w", 0x2 | 0x8, 2);
    EXPECT_EQ(status(Req(6).u32(3).str(h).u64(0).str(std::string(max_write, 'w')), 3), 0u);
    EXPECT_EQ(fs::file_size(dir / "w"), max_write);
    EXPECT_LE(Req(6).u32(3).str(h).u64(0).str(std::string(max_write, 'w')).body.size(), 262144u);
}

TEST_F(Extensions, ExpandPathExpandsTildesThenResolves)
{
    init();
    free(session.session_user->pw_dir);
    session.session_user->pw_dir = strdup(dir.c_str());
    fs::create_directory(dir / "sub");
    fs::create_symlink("sub", dir / "via");
    const std::string canon = fs::canonical(dir).string();
    const struct passwd *root = getpwnam("root");
    ASSERT_NE(root, nullptr);
    const struct {
        const char *path;
        std::string want;
    } cases[] = {
        {"~", canon},
        {"~/via/../sub", canon + "/sub"},
        {"~root", fs::canonical(root->pw_dir).string()},
        {"via", canon + "/sub"},  // no tilde: as REALPATH
        {"", canon},
        {"~no-such-user-here/x", "status 2"},
        {"~/new.bin", canon + "/new.bin"},  // a file about to be made
        {"~/missing/x", "status 2"},
    };
    uint32_t id = 1;
    for (const auto &c : cases)
        EXPECT_EQ(resolved(ext(id++, "expand-path" SSH_EXT_SUFFIX).str(c.path)), c.want) << c.path;
    EXPECT_TRUE(logged("expand-path \"~/via/../sub\""));
}

TEST_F(Extensions, CopyDataCopiesRangesBetweenHandles)
{
    init();
    write_file(dir / "src", "0123456789");
    std::string in = open("src", 0x1, 1);
    std::string out = open("dst", 0x2 | 0x8, 2);
    std::string both = open("src", 0x1 | 0x2, 3);
    auto copy = [&](uint32_t id, const std::string &from, uint64_t off, uint64_t len, const std::string &to,
                    uint64_t woff) {
        return status(ext(id, "copy-data").str(from).u64(off).u64(len).str(to).u64(woff), id);
    };
    EXPECT_EQ(copy(10, in, 0, 0, out, 0), 0u);  // length 0: to the end
    EXPECT_EQ(read_file(dir / "dst"), "0123456789");
    EXPECT_EQ(copy(11, in, 2, 3, out, 10), 0u);
    EXPECT_EQ(read_file(dir / "dst"), "0123456789234");
    EXPECT_EQ(copy(12, in, 8, 100, out, 0), 0u);  // the source ends first
    EXPECT_EQ(read_file(dir / "dst"), "8923456789234");
    EXPECT_EQ(copy(13, both, 0, 4, both, 10), 0u);  // within one file, apart
    EXPECT_EQ(read_file(dir / "src"), "01234567890123");
    // Refused with failure: overlap in one file (also through two handles),
    // closed or wrong-kind handles, a handle not open for the direction.
    std::string d = handle_of(Req(11).u32(14).str("."));
    std::string closed = open("src", 0x1, 15);
    ASSERT_EQ(status(Req(4).u32(16).str(closed), 16), 0u);
    EXPECT_EQ(copy(17, both, 0, 0, both, 2), 4u);
    EXPECT_EQ(copy(18, in, 0, 5, both, 3), 4u);
    EXPECT_EQ(copy(19, closed, 0, 0, out, 0), 4u);
    EXPECT_EQ(copy(20, in, 0, 0, d, 0), 4u);
    EXPECT_EQ(copy(21, out, 0, 0, both, 100), 4u);  // out is write-only
    EXPECT_EQ(copy(22, in, 0, 0, in, 100), 4u);     // in is read-only
    EXPECT_EQ(read_file(dir / "src"), "01234567890123");
    // However long a copy claims to be, it moves at most what its source
    // held when it started: appending a file to itself stops at its old
    // end, and a source without a size (an endless device) is refused.
    std::string app = open("src", 0x2 | 0x4, 25);
    EXPECT_EQ(copy(26, in, 0, 1ULL << 40, app, 1ULL << 41), 0u);  // the offset of an append handle is not where it writes
    EXPECT_EQ(read_file(dir / "src"), "0123456789012301234567890123");
    std::string zero = open("/dev/zero", 0x1, 27);
    EXPECT_EQ(copy(28, zero, 0, 1ULL << 40, out, 0), 4u);
    session.read_only = 1;
    EXPECT_EQ(copy(23, in, 0, 0, out, 0), 3u);
    EXPECT_TRUE(logged("Refusing copy-data request in read-only mode"));
    session.read_only = 0;
    EXPECT_EQ(status(Req(4).u32(24).str(out), 24), 0u);
    EXPECT_TRUE(logged("close \"dst\" bytes read 0 written 15"));
}

TEST_F(Extensions, LsetstatChangesTheLinkNotItsTarget)
{
    init();
    write_file(dir / "target", "12345");
    fs::permissions(dir / "target", fs::perms(0644));
    fs::create_symlink("target", dir / "link");
    const std::string link_path = (dir / "link").string();
    const char *link = link_path.c_str();
    struct stat before, st;
    ASSERT_EQ(stat(link, &before), 0);

    // Times and owner on the link itself.
    EXPECT_EQ(status(ext(1, "lsetstat" SSH_EXT_SUFFIX).str("link").u32(0x8).u32(1000000000).u32(1100000000), 1), 0u);
    ASSERT_EQ(lstat(link, &st), 0);
    EXPECT_EQ(st.st_mtime, 1100000000);
    if (geteuid() == 0) {
        EXPECT_EQ(status(ext(2, "lsetstat" SSH_EXT_SUFFIX).str("link").u32(0x2).u32(4321).u32(4322), 2), 0u);
        ASSERT_EQ(lstat(link, &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
    ASSERT_EQ(stat(link, &st), 0);
    EXPECT_EQ(st.st_mtime, before.st_mtime);
    EXPECT_EQ(st.st_uid, before.st_uid);
    // A link has no size: refused before anything changes.
    EXPECT_EQ(status(ext(3, "lsetstat" SSH_EXT_SUFFIX).str("link").u32(0x1 | 0x8).u64(1).u32(5).u32(5), 3), 8u);
    ASSERT_EQ(lstat(link, &st), 0);
    EXPECT_EQ(st.st_mtime, 1100000000);
    EXPECT_EQ(fs::file_size(dir / "target"), 5u);
    // A mode on a plain file works; the target of a link keeps its mode
    // whatever the system answers for the link.
    EXPECT_EQ(status(ext(4, "lsetstat" SSH_EXT_SUFFIX).str("target").u32(0x4).u32(0600), 4), 0u);
    EXPECT_EQ(fs::status(dir / "target").permissions(), fs::perms(0600));
    status(ext(5, "lsetstat" SSH_EXT_SUFFIX).str("link").u32(0x4).u32(0777), 5);
    EXPECT_EQ(fs::status(dir / "target").permissions(), fs::perms(0600));
    EXPECT_TRUE(logged("set \"link\" modtime "));
}

TEST_F(Extensions, OpensBeyondTheHandleCapFailAndTheSessionGoesOn)
{
    init();
    handle_set_limit(2);
    write_file(dir / "f", "data");
    std::string h = open("f", 0x1, 1);
    handle_of(Req(11).u32(2).str("."));
    EXPECT_EQ(status(Req(3).u32(3).str("new").u32(0x2 | 0x8).u32(0), 3), 4u);
    EXPECT_FALSE(fs::exists(dir / "new"));  // refused before it is made
    EXPECT_EQ(status(Req(11).u32(4).str("."), 4), 4u);
    Reply d = one(Req(5).u32(5).str(h).u64(0).u32(10));
    EXPECT_EQ(d.type(), 103);
    ASSERT_EQ(status(Req(4).u32(6).str(h), 6), 0u);
    EXPECT_EQ(open("f", 0x1, 7).size(), 4u);
}

// READ and WRITE go to their offset without a seek of their own; where the
// seek used to fail (an offset no file can have, a file that cannot be
// sought) they still answer and log as a failed seek.
TEST_F(Extensions, OffsetsThatCannotBeSought)
{
    init();
    std::string h = open("f", 0x1 | 0x2 | 0x8, 1);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::string p = open("fifo", 0x1 | 0x2, 2);
    const struct {
        Req req;
        uint32_t code;
        const char *log;
    } cases[] = {
        {std::move(Req(6).u32(3).str(h).u64(1ULL << 63).str("x")), 5, "process_write: seek failed"},
        {std::move(Req(5).u32(3).str(h).u64(1ULL << 63).u32(1)), 5, "process_read: seek failed"},
        {std::move(Req(6).u32(3).str(p).u64(0).str("x")), 4, "process_write: seek failed"},
        {std::move(Req(5).u32(3).str(p).u64(0).u32(1)), 4, "process_read: seek failed"},
    };
    for (const auto &c : cases) {
        log_lines.clear();
        EXPECT_EQ(status(c.req, 3), c.code) << c.log;
        EXPECT_TRUE(logged(c.log)) << c.log;
    }
    EXPECT_EQ(fs::file_size(dir / "f"), 0u);
}

} // namespace
