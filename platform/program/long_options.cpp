#include "platform/program/long_options.h"

#include "platform/program/kit_version.h"

#include <cstring>

void print_usage(FILE *to, const program_usage &usage, const long_flag *flags, int nflags)
{
    std::fputs(usage.synopsis, to);
    std::fputs(usage.options, to);
    for (int i = 0; i < nflags; ++i)
        std::fprintf(to, "    --%-18s %s\n", flags[i].name, flags[i].help);
    std::fprintf(to, "    --%-18s %s\n", "help", "print this help and exit");
    std::fprintf(to, "    --%-18s %s\n", "version", "print the version and exit");
}

// 0 when everything printed on `out` reached it (a full disk or a closed
// pipe makes --help fail rather than succeed with nothing shown), else 1.
static int written(FILE *out)
{
    return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
}

static const long_flag *find_flag(const char *word, const long_flag *flags, int nflags)
{
    for (int i = 0; i < nflags; ++i)
        if (std::strcmp(word, flags[i].name) == 0)
            return &flags[i];
    return nullptr;
}

int take_long_options(int &argc, char **argv, const program_usage &usage,
                      const long_flag *flags, int nflags, FILE *out, FILE *err)
{
    if (argc < 1)
        return long_options_proceed;   // started with no argv[0] at all
    // --help and --version win over everything else on the line, whatever
    // their place among the options, so that neither ever starts a daemon.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            print_usage(out, usage, flags, nflags);
            return written(out);
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fprintf(out, "%s (netkit) %s\n", usage.name, kit_version);
            return written(out);
        }
    }
    int kept = 1;
    int i = 1;
    for (; i < argc; ++i) {
        char *word = argv[i];
        if (std::strcmp(word, "--") == 0)
            break;
        if (std::strncmp(word, "--", 2) == 0) {
            if (const long_flag *f = find_flag(word + 2, flags, nflags)) {
                *f->seen = true;
                continue;
            }
            std::fprintf(err, "%s: unknown option '%s'\n", usage.name, word);
            print_usage(err, usage, flags, nflags);
            return 1;
        }
        argv[kept++] = word;
    }
    for (; i < argc; ++i)
        argv[kept++] = argv[i];
    argv[kept] = nullptr;
    argc = kept;
    return long_options_proceed;
}
