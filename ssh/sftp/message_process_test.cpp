// Whole exchanges through the dispatcher, in process, against a scratch
// directory: framing, the version exchange, policy and the handlers.
#include "ssh/sftp/exchange_test_support.h"

#include <algorithm>

namespace {

using namespace exchange_test;

TEST_F(Exchange, VersionReplyListsTheExtensions)
{
    for (int round = 0; round < 2; round++) {  // a second INIT is answered again
        Reply v = one(Req(1).u32(6));
        EXPECT_EQ(v.type(), 2);
        EXPECT_EQ(v.u32(), 3u);
        const std::string want[][2] = {
            {"posix-rename" SSH_EXT_SUFFIX, "1"}, {"statvfs" SSH_EXT_SUFFIX, "2"},
            {"fstatvfs" SSH_EXT_SUFFIX, "2"},     {"hardlink" SSH_EXT_SUFFIX, "1"},
            {"fsync" SSH_EXT_SUFFIX, "1"},        {"limits" SSH_EXT_SUFFIX, "1"},
            {"expand-path" SSH_EXT_SUFFIX, "1"},  {"copy-data", "1"},
            {"lsetstat" SSH_EXT_SUFFIX, "1"},
        };
        for (auto &w : want) {
            EXPECT_EQ(v.str(), w[0]);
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
    EXPECT_EQ(ends_with(Req(200).u32(1).str("fsync" SSH_EXT_SUFFIX).framed()), 255);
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
    EXPECT_EQ(status(Req(200).u32(5).str("FSYNC" SSH_EXT_SUFFIX).str("\0\0\0\0"), 5), 8u);
    // Trailing garbage after a request's fields is skipped; the next request is served.
    feed(Req(16).u32(6).str(".").raw("garbage").framed() + Req(16).u32(7).str("/").framed());
    auto v = run();
    ASSERT_EQ(v.size(), 2u);
    v[1].type();
    EXPECT_EQ(v[1].u32(), 7u);
}

// A field that claims more bytes than its message holds is unreadable, even
// when the next message would supply them: the session ends before the
// request acts and before the next message is looked at.
TEST_F(Exchange, FieldsRunningPastTheirMessageNeverReachTheNext)
{
    init();
    write_file(dir / "victim", "keep");
    std::string h = open("f", 0x2 | 0x8);
    // The next message: a REMOVE of the victim, padded to be long enough for
    // any of the claimed lengths below.
    const std::string next = Req(13).u32(90).str("victim").raw(std::string(300, 'n')).framed();
    const struct {
        std::string msg;
        const char *fatal;
    } cases[] = {
        // WRITE whose data length runs past its message
        {Req(6).u32(2).str(h).u64(0).u32(200).raw("0123456789").framed(), "process_write: buffer error"},
        // CLOSE whose message ends after the id
        {Req(4).u32(3).framed(), "process_close: buffer error"},
        // SETSTAT whose path runs on into the next message
        {Req(9).u32(4).u32(64).raw("f").framed(), "process_setstat: buffer error"},
        // attributes that announce extended pairs the message does not hold
        {Req(3).u32(5).str("g").u32(0x1a).u32(0x80000000u).u32(1).framed(), "process_open: buffer error"},
        // an extension name longer than the message
        {Req(200).u32(6).u32(100).raw("posix").framed(), "process_extended: buffer error"},
    };
    for (const auto &c : cases) {
        log_lines.clear();
        sshbuf_reset(session.iqueue);
        EXPECT_EQ(ends_with(c.msg + next), 255) << c.fatal;
        EXPECT_TRUE(logged(c.fatal)) << c.fatal;
        EXPECT_EQ(sshbuf_len(session.oqueue), 0u) << c.fatal;  // no reply, to this or the next
        EXPECT_FALSE(logged("remove name")) << c.fatal;
    }
    EXPECT_EQ(read_file(dir / "f"), "");
    EXPECT_EQ(read_file(dir / "victim"), "keep");
    EXPECT_FALSE(fs::exists(dir / "g"));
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

// A WRITE larger than a connection's buffer: its data is written as it
// arrives, in pieces of at least 64 KiB, and its one reply comes after the
// last piece and before the replies of the requests that follow.
TEST_F(Exchange, LargeWriteGoesToTheFileAsItArrives)
{
    init();
    std::string h = open("up", 0x2 | 0x8, 1);
    std::string data(200000, '\0');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (char)(i * 7 + i / 251);
    std::string m = Req(6).u32(2).str(h).u64(0).str(data).framed();
    size_t header = m.size() - data.size();

    feed(m.substr(0, header + 1000));  // less than a piece: nothing yet
    EXPECT_TRUE(run().empty());
    EXPECT_EQ(sshbuf_len(session.iqueue), header + 1000);
    EXPECT_EQ(fs::file_size(dir / "up"), 0u);
    EXPECT_FALSE(message_ready());

    feed(m.substr(header + 1000, 99000));  // a piece: written, no reply yet
    EXPECT_TRUE(message_ready());
    EXPECT_TRUE(run().empty());
    EXPECT_EQ(sshbuf_len(session.iqueue), 0u);
    EXPECT_EQ(read_file(dir / "up"), data.substr(0, 100000));

    feed(m.substr(header + 100000) + Req(4).u32(3).str(h).framed());
    auto v = run();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].type(), 101);
    EXPECT_EQ(v[0].u32(), 2u);
    EXPECT_EQ(v[0].u32(), 0u);
    EXPECT_EQ(v[1].type(), 101);
    EXPECT_EQ(v[1].u32(), 3u);
    EXPECT_EQ(read_file(dir / "up"), data);
    EXPECT_TRUE(logged("close \"up\" bytes read 0 written 200000"));
}

// Large WRITEs that fail or are refused: each gets the status a whole
// message would, its data never reaches the next request, and the session
// goes on.
TEST_F(Exchange, LargeWriteFailuresAndRefusals)
{
    struct Case {
        const char *what;
        bool streamed;          // data consumed before the message is complete
        uint32_t status;
        const char *log;
    };
    const Case cases[] = {
        {"directory handle", true, 4, nullptr},
        {"file opened for reading", true, 2, "process_write: write failed"},
        {"read-only session", false, 3, nullptr},
        {"bytes after the data", false, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        log_lines.clear();
        sshbuf_reset(session.iqueue);
        session.init_received = 0;
        init();
        write_file(dir / "f", "");
        std::string what = c.what;
        std::string h = what == "directory handle" ? handle_of(Req(11).u32(1).str("."))
                        : what == "bytes after the data" ? open("f", 0x2)
                                                         : open("f", 0x1);
        session.read_only = what == "read-only session";
        std::string data(150000, 'w');
        Req write = Req(6).u32(2).str(h).u64(0).str(data);
        if (what == "bytes after the data")
            write.raw("xx");
        std::string m = write.framed();

        feed(m.substr(0, m.size() - 20000));
        EXPECT_TRUE(run().empty());
        EXPECT_EQ(sshbuf_len(session.iqueue) < 20000, c.streamed);
        feed(m.substr(m.size() - 20000) + Req(16).u32(3).str(".").framed());
        auto v = run();
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[0].type(), 101);
        EXPECT_EQ(v[0].u32(), 2u);
        EXPECT_EQ(v[0].u32(), c.status);
        EXPECT_EQ(v[1].type(), 104);  // the request after it, whole
        EXPECT_EQ(v[1].u32(), 3u);
        if (c.log) {
            EXPECT_TRUE(logged(c.log));
        }
        EXPECT_EQ(fs::file_size(dir / "f"), c.status == 0 ? data.size() : 0u);
        session.read_only = 0;
        handle_table_reset();
    }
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
        EXPECT_EQ(status(Req(200).u32(9).str("fstatvfs" SSH_EXT_SUFFIX).str(b), 9), 4u);
        EXPECT_EQ(status(Req(200).u32(10).str("fsync" SSH_EXT_SUFFIX).str(b), 10), 2u);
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
    EXPECT_EQ(status(Req(200).u32(6).str("posix-rename" SSH_EXT_SUFFIX).str("c").str("b"), 6), 0u);
    EXPECT_EQ(read_file(dir / "b"), "A");
    EXPECT_EQ(status(Req(200).u32(7).str("hardlink" SSH_EXT_SUFFIX).str("b").str("h"), 7), 0u);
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
    r = one(Req(200).u32(8).str("statvfs" SSH_EXT_SUFFIX).str("."));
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
    EXPECT_EQ(status(Req(200).u32(4).str("statvfs" SSH_EXT_SUFFIX).str("."), 4), 3u);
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
