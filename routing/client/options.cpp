#include "routing/client/options.h"

#include <cstdio>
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

void print_usage(const char *program)
{
    std::fprintf(stderr, "Usage: %s [-s <control-socket>] [-v] [-r] [-l]\n", program);
}

} // namespace tarnctl
