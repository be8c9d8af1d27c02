// The processor count and the load average, from the kernel.
#include "platform/login_context/host_load.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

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
    int fd = open(loadavg_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buf[128];
    ssize_t n;
    do
        n = read(fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    int saved = errno;
    close(fd);
    if (n < 0) {
        errno = saved;
        return -1;
    }
    if (!parse_loadavg(std::string_view(buf, static_cast<size_t>(n)), one_minute)) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}
