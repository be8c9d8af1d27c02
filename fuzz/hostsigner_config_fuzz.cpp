// Fuzzes the client configuration reader with any file text, read as the
// signer reads /etc/ssh/ssh_config. A fatal line ends only the one input.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ssh/common/log.h"
#include "ssh/sign/client_config.h"
#include "ssh/sign/hostsigner_main.h"

namespace {

struct fatal_exit {};

void quiet(int, const char *, void *) {}

// Inputs this harness does not run: Include reads other files of this
// machine (devices, pipes), and unknown percent keys of host names are
// fatal inside the support library, whose fatal cannot be recovered from.
bool skipped(const uint8_t *data, size_t size)
{
    std::string text;
    for (size_t i = 0; i < size; i++)
        if (data[i] != '"')
            text += (char)tolower(data[i]);
    return text.find("include") != std::string::npos || text.find('%') != std::string::npos;
}

} // namespace

void cleanup_exit(int)
{
    throw fatal_exit{};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int fd = -1;
    static char path[64];
    static struct passwd pw;
    if (fd == -1) {
        log_set_handler(quiet, nullptr);
        // "exec" criteria run this harmless shell.
        setenv("SHELL", "/bin/false", 1);
        fd = memfd_create("ssh_config", 0);
        snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
        pw.pw_name = const_cast<char *>("fuzz");
        pw.pw_dir = const_cast<char *>("/nonexistent");
        pw.pw_uid = getuid();
    }
    if (fd == -1 || skipped(data, size))
        return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != (ssize_t)size)
        return 0;

    struct client_options options;
    init_client_options(&options);
    try {
        (void)load_config_file(path, &pw, "", "", &options, HOSTSIGNER_CONFIG_FLAGS);
        fill_default_options(&options);
    } catch (const fatal_exit &) {
    }
    free_client_options(&options);
    return 0;
}
