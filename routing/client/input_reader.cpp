#include "routing/client/input_reader.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace tarnctl {

namespace {
constexpr size_t read_chunk = 4096;
}

bool InputReader::fill()
{
    if (at_end_)
        return false;
    if (pos_ > 0) {
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    char chunk[read_chunk];
    for (;;) {
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, static_cast<size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, -1);
            continue;
        }
        at_end_ = true;
        return false;
    }
}

void InputReader::skip_discarded()
{
    if (!discarding_)
        return;
    const char *start = buffer_.data() + pos_;
    const void *nl = std::memchr(start, '\n', buffer_.size() - pos_);
    if (nl) {
        pos_ = static_cast<size_t>(static_cast<const char *>(nl) - buffer_.data()) + 1;
        discarding_ = false;
    } else {
        pos_ = buffer_.size();
    }
}

size_t InputReader::complete_line_length() const
{
    size_t avail = buffer_.size() - pos_;
    size_t window = avail < line_limit ? avail : line_limit;
    const void *nl = std::memchr(buffer_.data() + pos_, '\n', window);
    if (nl)
        return static_cast<size_t>(static_cast<const char *>(nl) - (buffer_.data() + pos_)) + 1;
    if (avail >= line_limit)
        return line_limit;
    return 0;
}

bool InputReader::has_pending_line()
{
    skip_discarded();
    return at_end_ || complete_line_length() > 0;
}

InputReader::Result InputReader::read_line(std::string &line)
{
    size_t taken;
    for (;;) {
        skip_discarded();
        if (!discarding_ && (taken = complete_line_length()) > 0)
            break;
        if (!fill()) {
            taken = discarding_ ? 0 : buffer_.size() - pos_;
            break;
        }
    }
    if (taken == 0)
        return Result::end;
    const char *start = buffer_.data() + pos_;
    pos_ += taken;
    if (start[0] == '\0')
        return Result::end;
    if (taken == line_limit) {
        if (start[taken - 1] != '\n')
            discarding_ = true;
        return Result::too_long;
    }
    size_t length = strnlen(start, taken);
    if (length > 0 && start[length - 1] == '\n')
        length--;
    line.assign(start, length);
    return Result::line;
}

int InputReader::read_char(char *c)
{
    if (pos_ == buffer_.size() && !fill())
        return 0;
    *c = buffer_[pos_++];
    return 1;
}

} // namespace tarnctl
