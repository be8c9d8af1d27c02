// Command lines from standard input, read through our own buffer so that
// what select() reports about the descriptor stays true for what is left.
#pragma once

#include <cstddef>
#include <string>

namespace tarnctl {

class InputReader {
public:
    // A line takes at most this many characters, its newline included.
    static constexpr size_t line_limit = 2047;

    enum class Result { line, too_long, end };

    explicit InputReader(int fd) : fd_(fd) {}

    // One line, its newline removed; too_long when line_limit characters
    // came without completing it sooner (the rest of such a line is
    // discarded); end at end of input, on a read error or on a line that
    // starts with a NUL byte. Blocks until one of these is known.
    Result read_line(std::string &line);

    // True when read_line() can answer from what is already buffered.
    bool has_pending_line();

    // One character for the page prompt: 1, or 0 at end of input or error.
    int read_char(char *c);

private:
    // Reads more bytes into the buffer; false at end of input or error.
    bool fill();
    // Drops the unread rest of an over-long line, as far as it is buffered.
    void skip_discarded();
    size_t complete_line_length() const;

    int fd_;
    std::string buffer_;
    size_t pos_ = 0;
    bool at_end_ = false;
    bool discarding_ = false;
};

} // namespace tarnctl
