#include "routing/client/input_reader.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/owners/owners.h"

namespace tarnctl {
namespace {

using namespace std::string_literals;
using Result = InputReader::Result;

struct Pipe {
    unique_fd reader, writer;
    Pipe()
    {
        int fds[2] = {-1, -1};
        EXPECT_EQ(pipe(fds), 0);
        reader.reset(fds[0]);
        writer.reset(fds[1]);
    }
    void write_all(const std::string &s)
    {
        ASSERT_EQ(write(writer.get(), s.data(), s.size()), ssize_t(s.size()));
    }
    void close_writer() { writer.reset(); }
};

// Every result of read_line until the end, a line shown as its text and an
// over-long one as "<too long>".
std::vector<std::string> read_all(const std::string &input)
{
    Pipe p;
    p.write_all(input);
    p.close_writer();
    InputReader r(p.reader.get());
    std::vector<std::string> got;
    for (int i = 0; i < 20; i++) {
        std::string line;
        Result res = r.read_line(line);
        if (res == Result::end)
            break;
        got.push_back(res == Result::too_long ? "<too long>" : line);
    }
    return got;
}

TEST(InputReader, Lines)
{
    using V = std::vector<std::string>;
    struct Case {
        std::string input;
        V lines;
    } cases[] = {
        {"show status\nquit\n", V{"show status", "quit"}},
        {"no newline at end", V{"no newline at end"}},
        {"\n\nx\r\n", V{"", "", "x\r"}},
        {"ab\0cd\nnext\n"s, V{"ab", "next"}},
        {"\0rest\nnext\n"s, V{}},                                   // a NUL first ends the input
        {std::string(2045, 'a') + "\nok\n", V{std::string(2045, 'a'), "ok"}},
        {std::string(2046, 'a') + "\nok\n", V{"<too long>", "ok"}},  // 2047 with the newline
        {std::string(2047, 'a') + "\nok\n", V{"<too long>", "ok"}},  // the rest is discarded
        {std::string(9000, 'a') + "\nok\n", V{"<too long>", "ok"}},
        {std::string(5000, 'a'), V{"<too long>"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(read_all(c.input), c.lines) << c.input.substr(0, 20);
}

TEST(InputReader, BufferedLinesArePendingWhileTheWriterWaits)
{
    Pipe p;
    p.write_all("first\nsecond\npart");
    InputReader r(p.reader.get());
    std::string line;
    EXPECT_FALSE(r.has_pending_line());
    ASSERT_EQ(r.read_line(line), Result::line);
    EXPECT_EQ(line, "first");
    EXPECT_TRUE(r.has_pending_line());  // already read from the pipe
    ASSERT_EQ(r.read_line(line), Result::line);
    EXPECT_EQ(line, "second");
    EXPECT_FALSE(r.has_pending_line());  // only half a line so far
    p.write_all("ial\n");
    ASSERT_EQ(r.read_line(line), Result::line);
    EXPECT_EQ(line, "partial");
    p.close_writer();
    EXPECT_EQ(r.read_line(line), Result::end);
}

TEST(InputReader, CharactersForThePagePrompt)
{
    Pipe p;
    p.write_all(" q");
    p.close_writer();
    InputReader r(p.reader.get());
    char c;
    ASSERT_EQ(r.read_char(&c), 1);
    EXPECT_EQ(c, ' ');
    ASSERT_EQ(r.read_char(&c), 1);
    EXPECT_EQ(c, 'q');
    EXPECT_EQ(r.read_char(&c), 0);
}

} // namespace
} // namespace tarnctl
