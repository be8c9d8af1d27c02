#include "routing/client/tarnctl_main.h"

#include <cstddef>
#include <cstdio>
#include <new>
#include <unistd.h>
#include <utility>
#include <vector>

#include "routing/client/command_tree.h"
#include "routing/client/failure.h"
#include "routing/client/options.h"
#include "routing/client/session.h"

namespace tarnctl {

namespace {

constexpr size_t output_buffer_size = 64 * 1024;

int start_client(int argc, char **argv)
{
    // Long options stand only before the command; its words go to the
    // daemon as typed, whatever they look like. (An empty argument vector
    // has no options at all.)
    if (int options_end = command_start(argc, argv); options_end > 0) {
        std::vector<char *> option_words(argv, argv + options_end);
        option_words.push_back(nullptr);
        int status = take_long_options(options_end, option_words.data(), tarnctl_usage, nullptr, 0);
        if (status != long_options_proceed)
            return status;
    }

    SessionStart start;
    start.on_terminal = isatty(STDIN_FILENO);
    Options options;
    if (!read_options(argc, argv, options)) {
        print_usage(argc > 0 && argv[0] ? argv[0] : "tarnctl");
        return 1;
    }
    start.show_codes = options.show_codes;
    start.restrict_requested = options.restrict_requested;
    if (options.initial_command) {
        start.initial_command = std::move(options.initial_command);
        start.on_terminal = 0;
    }
    build_command_tree();
    // Chosen before anything is printed. Interactive: whole lines reach the
    // screen even when an interrupt ends the client; otherwise large blocks.
    if (start.on_terminal)
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
    else if (!isatty(STDOUT_FILENO))
        std::setvbuf(stdout, nullptr, _IOFBF, output_buffer_size);
    start.socket = server_connect(options.socket_path);
    run_session(std::move(start));
}

} // namespace

int tarnctl_main(int argc, char **argv)
{
    try {
        return start_client(argc, argv);
    } catch (const std::bad_alloc &) {
        fail("Out of memory");
    }
}

} // namespace tarnctl
