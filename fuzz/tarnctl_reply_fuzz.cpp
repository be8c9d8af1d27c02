// Any bytes from the routing daemon: split into lines by the reply buffer
// and handled as the client handles them, with paging counted as on a
// terminal. The first input byte chooses the read size and the flags.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "routing/client/reply_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FILE *sink = std::fopen("/dev/null", "w");
    if (size == 0 || !sink)
        return 0;
    uint8_t control = data[0];
    data++;
    size--;
    tarnctl::ReplyState state;
    state.show_codes = control & 1;
    state.on_terminal = (control >> 1) & 1;
    state.startup_pending = (control >> 2) & 1;
    state.screen_rows = 25;
    state.screen_columns = (control >> 3) & 1 ? 80 : 1;
    state.page_lines = 2;
    size_t piece = 1 + (control >> 4) * 300;
    tarnctl::ReplyBuffer buffer;
    size_t at = 0;
    while (at < size) {
        size_t n = size - at;
        if (n > piece)
            n = piece;
        if (n > buffer.fill_space())
            n = buffer.fill_space();
        std::memcpy(buffer.fill_area(), data + at, n);
        at += n;
        buffer.commit(n, [&](const char *line, size_t length) {
            if (line[length] != '\0')
                __builtin_trap();
            if (tarnctl::handle_reply_line(state, line, length, sink))
                state.page_lines = 2;  // as if space was pressed
            if (state.page_lines >= state.screen_rows + 1000)
                __builtin_trap();
        });
        if (buffer.pending() >= tarnctl::ReplyBuffer::capacity)
            __builtin_trap();
    }
    return 0;
}
