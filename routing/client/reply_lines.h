// Lines the routing daemon sends on the control socket: splitting the byte
// stream into lines, telling their kinds apart and printing them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace tarnctl {

enum class ReplyKind { async, continuation, coded, unrecognised };

struct ReplyLine {
    ReplyKind kind;
    int code;   // coded lines: 0..9999
    bool last;  // coded lines: fifth character is a space, the reply ends
};

// Codes from here up report that the daemon refused or failed a command
// (8000 to 8999 at run time, 9000 to 9999 when parsing it).
inline constexpr int first_error_code = 8000;

// A coded line has more than four characters, a leading decimal number
// (optional white space and sign, then digits) from 0 to 9999 and a space
// or '-' as its fifth character.
ReplyLine classify_reply_line(const char *line, size_t length);

// What reply handling reads and changes of the session.
struct ReplyState {
    int show_codes = 0;
    int on_terminal = 0;
    int startup_pending = 1;
    int awaiting_reply = 1;
    int suppress_output = 0;
    int page_lines = 0;
    int screen_rows = 0;
    int screen_columns = 0;
    int error_reply = 0;  // a coded line with an error code has arrived
};

// Prints one line (without its newline) and updates the reply and paging
// state; returns true when the page is full and the "--More--" prompt is due.
// The line ends at its first NUL byte, as a C string would.
bool handle_reply_line(ReplyState &state, const char *line, size_t length, FILE *out);

// Bytes received from the daemon and not yet split into lines.
class ReplyBuffer {
public:
    static constexpr size_t capacity = 4096;
    static constexpr char too_long_marker[] = "?<too-long>";

    char *fill_area() { return data_ + fill_; }
    size_t fill_space() const { return capacity - fill_; }
    size_t pending() const { return fill_; }

    // Takes `count` new bytes written at fill_area() and hands each complete
    // line to on_line(line, length), with the newline replaced by a NUL.
    // A line that fills the whole buffer is cut back to the too-long marker,
    // behind which the rest of it is collected.
    template <class OnLine>
    void commit(size_t count, OnLine &&on_line)
    {
        size_t start = 0;
        size_t scan = fill_;
        fill_ += count;
        bool took = false;
        while (scan < fill_) {
            auto *nl = static_cast<char *>(std::memchr(data_ + scan, '\n', fill_ - scan));
            if (!nl)
                break;
            *nl = '\0';
            size_t end = static_cast<size_t>(nl - data_);
            on_line(data_ + start, end - start);
            took = true;
            start = scan = end + 1;
        }
        if (took) {
            std::memmove(data_, data_ + start, fill_ - start);
            fill_ -= start;
        } else if (fill_ == capacity) {
            std::memcpy(data_, too_long_marker, sizeof too_long_marker - 1);
            fill_ = sizeof too_long_marker - 1;
        }
    }

private:
    char data_[capacity];
    size_t fill_ = 0;
};

} // namespace tarnctl
