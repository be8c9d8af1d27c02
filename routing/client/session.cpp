#include "routing/client/session.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "routing/client/command_tree.h"
#include "routing/client/failure.h"
#include "routing/client/input_reader.h"
#include "routing/client/reply_lines.h"
#include "routing/client/terminal.h"

namespace tarnctl {

namespace {

// A path must leave room in the address for the systems with a length byte.
constexpr size_t socket_path_limit = 104;
constexpr int default_rows = 25;
constexpr int default_columns = 80;
constexpr int page_start_lines = 2;

// The one session of this process.
struct Session {
    ReplyState state;
    int restrict_requested = 0;
    std::optional<std::string> initial_command;
    int exit_after_command = 0;
    unique_fd socket;
    ReplyBuffer reply_buffer;
    InputReader input{STDIN_FILENO};
};

Session session;

[[noreturn]] void leave(int status)
{
    restore_terminal();
    std::exit(status);
}

void wait_writable()
{
    for (;;) {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(session.socket.get(), &writable);
        if (select(session.socket.get() + 1, nullptr, &writable, nullptr, nullptr) >= 0)
            return;
        if (errno != EINTR)
            fail("select: %s", std::strerror(errno));
    }
}

void send_command(const std::string &text)
{
    std::string line = text;
    line += '\n';
    const char *p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::send(session.socket.get(), p, left, MSG_NOSIGNAL);
        if (n >= 0) {
            p += n;
            left -= static_cast<size_t>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_writable();
        } else if (errno != EINTR) {
            fail("Server write error: %s", std::strerror(errno));
        }
    }
}

void start_command(const std::string &text)
{
    session.state.awaiting_reply = 1;
    session.state.page_lines = page_start_lines;
    send_command(text);
}

void page_prompt()
{
    raw_mode_on();
    std::fputs("--More--\r", stdout);
    std::fflush(stdout);
    for (;;) {
        char c;
        if (!session.input.read_char(&c)) {
            // No key will come: end the session as at the end of input.
            std::fputs("        \r\n", stdout);
            leave(0);
        }
        if (c == '\n' || c == '\r') {
            session.state.page_lines -= 1;
            break;
        }
        if (c == ' ') {
            session.state.page_lines = page_start_lines;
            break;
        }
        if (c == 'q') {
            session.state.suppress_output = 1;
            break;
        }
    }
    std::fputs("        \r", stdout);
    std::fflush(stdout);
    raw_mode_off();
}

// Returns true when the read filled all the space there was, so that more
// bytes are likely waiting.
bool read_server()
{
    ssize_t n;
    size_t space = session.reply_buffer.fill_space();
    for (;;) {
        n = ::read(session.socket.get(), session.reply_buffer.fill_area(), space);
        if (n > 0)
            break;
        if (n == 0)
            fail("Connection closed by server");
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return false;
        if (errno != EINTR)
            fail("Server read error: %s", std::strerror(errno));
    }
    session.reply_buffer.commit(static_cast<size_t>(n), [](const char *line, size_t length) {
        if (handle_reply_line(session.state, line, length, stdout))
            page_prompt();
    });
    return static_cast<size_t>(n) == space;
}

// "exit" and "quit" end the client; "help" is answered here.
bool handle_local_command(const std::string &text)
{
    if (text.compare(0, 4, "exit") == 0 || text.compare(0, 4, "quit") == 0)
        leave(0);
    if (text.compare(0, 4, "help") == 0) {
        std::puts("Press `?' for context sensitive help.");
        return true;
    }
    return false;
}

void submit_line(const std::string &line)
{
    std::optional<std::string> expanded = expand_command(line);
    if (!expanded)
        return;
    if (handle_local_command(*expanded))
        return;
    start_command(*expanded);
}

void read_input_line()
{
    std::string line;
    switch (session.input.read_line(line)) {
    case InputReader::Result::end:
        std::putchar('\n');
        leave(0);
    case InputReader::Result::too_long:
        std::fputs("Input too long.\n", stdout);
        return;
    case InputReader::Result::line:
        break;
    }
    if (!session.state.on_terminal) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::putchar('\n');
    }
    if (line.empty())
        return;
    size_t last = line.find_last_not_of(" \t");
    if (last != std::string::npos && line[last] == '?') {
        show_context_help(line.data(), line.size());
        return;
    }
    submit_line(line);
}

void finish_startup()
{
    if (session.restrict_requested) {
        start_command("restrict");
        session.restrict_requested = 0;
        return;
    }
    if (session.initial_command) {
        std::optional<std::string> expanded = expand_command(*session.initial_command);
        if (!expanded)
            leave(1);
        start_command(*expanded);
        session.initial_command.reset();
        return;
    }
    // A command given on the command line fails when the daemon answered
    // it (or the restriction before it) with an error code.
    if (session.exit_after_command)
        leave(session.state.error_reply ? 1 : 0);
    ReplyState &s = session.state;
    if (s.on_terminal)
        init_terminal(&s.screen_rows, &s.screen_columns);
    if (s.screen_rows <= 0)
        s.screen_rows = default_rows;
    if (s.screen_columns <= 0)
        s.screen_columns = default_columns;
    s.startup_pending = 0;
}

[[noreturn]] void session_loop()
{
    ReplyState &s = session.state;
    for (;;) {
        if (s.startup_pending && !s.awaiting_reply)
            finish_startup();
        if (!s.startup_pending && !s.awaiting_reply) {
            std::fputs("tarn> ", stdout);
            std::fflush(stdout);
        }
        // Lines already buffered are not announced by select().
        if (!s.awaiting_reply && session.input.has_pending_line()) {
            read_input_line();
            continue;
        }
        const int socket = session.socket.get();
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket, &readable);
        if (!s.awaiting_reply)
            FD_SET(STDIN_FILENO, &readable);
        int highest = socket > STDIN_FILENO ? socket : STDIN_FILENO;
        if (select(highest + 1, &readable, nullptr, nullptr, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            fail("select: %s", std::strerror(errno));
        }
        if (!s.awaiting_reply && FD_ISSET(STDIN_FILENO, &readable)) {
            read_input_line();
        } else if (FD_ISSET(socket, &readable)) {
            // While a reply streams in, standard input is not watched, so
            // asking select() again after a full read would tell nothing new.
            while (read_server() && s.awaiting_reply) {
            }
        }
    }
}

} // namespace

unique_fd server_connect(const std::string &path)
{
    unique_fd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    if (!fd)
        fail("Cannot create socket: %s", std::strerror(errno));
    if (path.size() >= socket_path_limit)
        fail("server_connect: path too long");
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    // Family and path, no terminator.
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    if (::connect(fd.get(), reinterpret_cast<sockaddr *>(&address), length) < 0)
        fail("Unable to connect to server control socket (%s): %s", path.c_str(), std::strerror(errno));
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0)
        fail("fcntl: %s", std::strerror(errno));
    return fd;
}

void run_session(SessionStart start)
{
    session.state.on_terminal = start.on_terminal;
    session.state.show_codes = start.show_codes;
    session.restrict_requested = start.restrict_requested;
    session.exit_after_command = start.initial_command.has_value();
    session.initial_command = std::move(start.initial_command);
    session.socket = std::move(start.socket);
    session_loop();
}

} // namespace tarnctl
