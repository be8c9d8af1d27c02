// The processor count and the load average, from the kernel.
#include "platform/login_context/host_load.h"

#include "platform/text_file/text_file.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The load-average file is one short line.
constexpr size_t loadavg_room = 128;

} // namespace

int processor_count(int *count)
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    if (n < 1 || n > 1 << 20)
        return -1;
    *count = static_cast<int>(n);
    return 0;
}

bool parse_loadavg(std::string_view text, double *one_minute)
{
    // Room for the figure itself; the file is one short line.
    char figure[32];
    size_t n = 0;
    while (n < text.size() && n < sizeof figure - 1 &&
           ((text[n] >= '0' && text[n] <= '9') || text[n] == '.'))
        figure[n] = text[n], n++;
    figure[n] = '\0';
    if (n == 0 || figure[0] == '.')
        return false;
    char *end = nullptr;
    double v = std::strtod(figure, &end);
    if (end != figure + n)
        return false;
    *one_minute = v;
    return true;
}

int load_average(double *one_minute)
{
    std::string text;
    if (read_text_file(loadavg_path, loadavg_room, &text) < 0)
        return -1;
    if (!parse_loadavg(text, one_minute)) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}
