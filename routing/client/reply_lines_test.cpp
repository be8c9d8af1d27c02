#include "routing/client/reply_lines.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

#include "routing/client/test_capture.h"

namespace tarnctl {
namespace {

using namespace std::string_literals;

TEST(ClassifyReplyLine, Kinds)
{
    struct Case {
        std::string line;
        ReplyKind kind;
        int code;
        bool last;
    } cases[] = {
        {"+async", ReplyKind::async, 0, false},
        {"+", ReplyKind::async, 0, false},
        {" more", ReplyKind::continuation, 0, false},
        {"0000 ", ReplyKind::coded, 0, true},
        {"1002-abc", ReplyKind::coded, 1002, false},
        {"9999 x", ReplyKind::coded, 9999, true},
        {"0001", ReplyKind::unrecognised, 0, false},  // four characters only
        {"10000 x", ReplyKind::unrecognised, 0, false},
        {"-001 x", ReplyKind::unrecognised, 0, false},
        {"00a1 x", ReplyKind::coded, 0, true},        // "%d" stops at the first non-digit
        {"abcd x", ReplyKind::unrecognised, 0, false},
        {"0001:x", ReplyKind::unrecognised, 0, false},
        {"", ReplyKind::unrecognised, 0, false},
        // The number may begin after white space and run past the fifth column.
        {"\t\t\t\t 9999", ReplyKind::coded, 9999, true},
        {"\t\t\t\t 10000", ReplyKind::unrecognised, 0, false},
        {"\t\t\t\t 99999999999999999999999999", ReplyKind::unrecognised, 0, false},
        {"\t\t\t\t -0", ReplyKind::coded, 0, true},
    };
    for (const Case &c : cases) {
        ReplyLine r = classify_reply_line(c.line.data(), c.line.size());
        EXPECT_EQ(r.kind, c.kind) << c.line;
        if (c.kind == ReplyKind::coded) {
            EXPECT_EQ(r.code, c.code) << c.line;
            EXPECT_EQ(r.last, c.last) << c.line;
        }
    }
}

TEST(HandleReplyLine, ErrorCodesAreNotedEvenWhenNotPrinted)
{
    const std::pair<std::string, int> cases[] = {
        {"8001 Table not found", 1}, {"9001 syntax error", 1}, {"8000-first", 1},
        {"7999 x", 0}, {"0000 ", 0}, {"1002-abc", 0}, {" 8001 continued", 0}, {"8001", 0},
        {"+8001 async", 0},
    };
    for (const auto &[line, error] : cases) {
        for (int suppress : {0, 1}) {
            ReplyState s;
            s.suppress_output = suppress;
            Capture out;
            handle_reply_line(s, line.data(), line.size(), out.file());
            EXPECT_EQ(s.error_reply, error) << line;
        }
    }
    // Once noted, later lines of the reply do not clear it.
    ReplyState s;
    Capture out;
    for (const char *line : {"8002-No such table", "0000 "})
        handle_reply_line(s, line, std::strlen(line), out.file());
    EXPECT_EQ(s.error_reply, 1);
}

TEST(HandleReplyLine, PrintsByKindWithAndWithoutCodes)
{
    struct Case {
        std::string line;
        std::string plain, with_codes;
        bool ends_reply;
    } cases[] = {
        {"0000 ", "", "", true},
        {"0000-", "", "", false},
        {"1002-abc", "abc\n", "1002-abc\n", false},
        {" xyz", "xyz\n", "     xyz\n", false},
        {"0013 Daemon is up", "Daemon is up\n", "0013 Daemon is up\n", true},
        {"0001", "??? <0001>\n", "??? <0001>\n", false},
        {"+neighbor up", ">>> neighbor up\n", ">>> neighbor up\n", false},
        {"", "??? <>\n", "??? <>\n", false},
        {"1001-ab\0cd"s, "ab\n", "1001-ab\n", false},  // a NUL ends the line
        {"8001 syntax error", "syntax error\n", "8001 syntax error\n", true},
    };
    for (const Case &c : cases) {
        for (int codes : {0, 2}) {
            ReplyState s;
            s.show_codes = codes;
            Capture out;
            EXPECT_FALSE(handle_reply_line(s, c.line.data(), c.line.size(), out.file()));
            EXPECT_EQ(out.text(), codes ? c.with_codes : c.plain) << c.line;
            EXPECT_EQ(s.awaiting_reply, c.ends_reply ? 0 : 1) << c.line;
        }
    }
}

TEST(HandleReplyLine, SuppressedUntilTheReplyEnds)
{
    ReplyState s;
    s.suppress_output = 1;
    Capture out;
    for (const char *line : {"1007-a", " b", "+c", "junk", "0000-"})
        handle_reply_line(s, line, std::strlen(line), out.file());
    EXPECT_EQ(s.suppress_output, 1);
    handle_reply_line(s, "0001 last", 9, out.file());
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(s.suppress_output, 0);
    EXPECT_EQ(s.awaiting_reply, 0);
}

ReplyState paging_state()
{
    ReplyState s;
    s.on_terminal = 1;
    s.startup_pending = 0;
    s.awaiting_reply = 1;
    s.page_lines = 2;
    s.screen_rows = 25;
    s.screen_columns = 80;
    return s;
}

TEST(HandleReplyLine, PagePromptAfterTheTwentyThirdLine)
{
    ReplyState s = paging_state();
    Capture out;
    int due_at = 0;
    for (int i = 1; i <= 30 && !due_at; i++)
        if (handle_reply_line(s, "1007-route", 10, out.file()))
            due_at = i;
    EXPECT_EQ(due_at, 23);

    // 80 characters and a newline take two screen lines; 79 take one.
    s = paging_state();
    std::string wide = "1007-" + std::string(80, 'w');
    handle_reply_line(s, wide.data(), wide.size(), out.file());
    EXPECT_EQ(s.page_lines, 4);
    std::string narrow = "1007-" + std::string(79, 'n');
    handle_reply_line(s, narrow.data(), narrow.size(), out.file());
    EXPECT_EQ(s.page_lines, 5);

    // Not counted: the last line, code 0 lines, lines while idle or off a terminal.
    s = paging_state();
    s.page_lines = 24;
    EXPECT_FALSE(handle_reply_line(s, "0000-", 5, out.file()));
    EXPECT_FALSE(handle_reply_line(s, "0001 end", 8, out.file()));
    EXPECT_FALSE(handle_reply_line(s, "+idle", 5, out.file()));
    EXPECT_EQ(s.page_lines, 24);
    s = paging_state();
    s.on_terminal = 0;
    s.page_lines = 24;
    EXPECT_FALSE(handle_reply_line(s, "1007-x", 6, out.file()));
}

// Feeds bytes the way the socket would, in pieces no larger than the space left.
std::vector<std::string> feed(ReplyBuffer &b, const std::string &bytes, size_t piece = 4096)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t n = std::min({piece, b.fill_space(), bytes.size() - at});
        std::memcpy(b.fill_area(), bytes.data() + at, n);
        b.commit(n, [&](const char *line, size_t length) {
            EXPECT_EQ(line[length], '\0');
            lines.emplace_back(line, length);
        });
        at += n;
    }
    return lines;
}

TEST(ReplyBuffer, SplitsLinesAcrossReads)
{
    ReplyBuffer b;
    EXPECT_EQ(feed(b, "0001 hi\n10", 5), (std::vector<std::string>{"0001 hi"}));
    EXPECT_EQ(feed(b, "02-x\n\n 3\nrest"), (std::vector<std::string>{"1002-x", "", " 3"}));
    EXPECT_EQ(b.pending(), 4u);
}

TEST(ReplyBuffer, OverlongLineKeepsItsTailBehindTheMarker)
{
    struct Case {
        size_t length, piece;
    } cases[] = {{4096, 4096}, {4100, 4096}, {5000, 7}, {8000, 4096}};
    for (const Case &c : cases) {
        ReplyBuffer b;
        std::string line(c.length, 'a');
        for (size_t i = 4096; i < c.length; i++)
            line[i] = static_cast<char>('0' + i % 10);
        auto lines = feed(b, line + "\n0000 \n", c.piece);
        ASSERT_EQ(lines.size(), 2u) << c.length;
        EXPECT_EQ(lines[0], "?<too-long>" + line.substr(4096)) << c.length;
        EXPECT_EQ(lines[1], "0000 ");
    }
    // A line of 4095 bytes and its newline still fits.
    ReplyBuffer b;
    std::string fits = "1007-" + std::string(4090, 'f');
    EXPECT_EQ(feed(b, fits + "\n"), (std::vector<std::string>{fits}));
}

} // namespace
} // namespace tarnctl
