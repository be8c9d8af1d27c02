#include "routing/client/options.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tarnctl {

bool read_options(int argc, char **argv, Options &options)
{
    bool path_given = false;
    optind = 0;  // a full reset, so that the options can be read more than once
    int c;
    // '+': the first non-option argument starts the command, as on the
    // systems this client comes from; later words such as "-v" belong to it.
    while ((c = getopt(argc, argv, "+s:vrl")) != -1) {
        switch (c) {
        case 's':
            options.socket_path = optarg;
            path_given = true;
            break;
        case 'v':
            options.show_codes++;
            break;
        case 'r':
            options.restrict_requested = 1;
            break;
        case 'l':
            if (!path_given) {
                size_t slash = options.socket_path.rfind('/');
                if (slash != std::string::npos)
                    options.socket_path.erase(0, slash + 1);
            }
            break;
        default:
            return false;
        }
    }
    if (optind < argc) {
        std::string command = argv[optind];
        for (int i = optind + 1; i < argc; i++) {
            command += ' ';
            command += argv[i];
        }
        options.initial_command = std::move(command);
    }
    return true;
}

int command_start(int argc, char *const argv[])
{
    for (int i = 1; i < argc; i++) {
        const char *word = argv[i];
        if (word[0] != '-' || word[1] == '\0' || std::strcmp(word, "--") == 0)
            return i;
        // -s is the only option with a value: the rest of its word, or the
        // next word when it ends the word.
        if (word[1] != '-') {
            const char *s = std::strchr(word + 1, 's');
            if (s && s[1] == '\0')
                i++;
        }
    }
    return argc;
}

const program_usage tarnctl_usage{
    "tarnctl",
    "Usage: tarnctl [-s <control-socket>] [-v] [-r] [-l]\n",
    "    -s control-socket    connect to control-socket instead of /var/run/tarn.ctl\n"
    "    -v                   show the reply codes of the daemon's lines\n"
    "    -r                   restricted session: send \"restrict\" first\n"
    "    -l                   look for the socket as tarn.ctl in the working directory\n"
    "    command ...          send this one command, print its reply and exit\n"};

void print_usage(const char *program)
{
    std::fprintf(stderr, "Usage: %s [-s <control-socket>] [-v] [-r] [-l]\n", program);
}

} // namespace tarnctl
