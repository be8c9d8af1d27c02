#include "rmp/config_check.h"

#include "rmp/message_log.h"

#include <cstdio>
#include <syslog.h>
#include <unistd.h>

namespace rmp {

namespace {

// Messages that are not about a line.
void PrintUnlocated(int, const std::string &text)
{
    std::fputs(EchoLine(text).c_str(), stderr);
}

void PrintLocated(const ConfigReading &reading, int line, const std::string &text)
{
    std::printf("%s\n", LocatedBefore(reading.path, line, text).c_str());
}

std::string Count(int n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The messages go to the check's output while it runs.
struct CheckOutput {
    CheckOutput() { SetLogSink(PrintUnlocated); }
    ~CheckOutput()
    {
        std::fflush(stdout);
        SetLogSink(nullptr);
    }
    CheckOutput(const CheckOutput &) = delete;
    CheckOutput &operator=(const CheckOutput &) = delete;
};

} // namespace

std::string CheckSummary(const ConfigReading &reading, bool boot_any, int bootfiles, const char *bootdir)
{
    std::string files = Count(bootfiles, "boot file", "boot files") + " in " + bootdir;
    if (boot_any)
        return "boot-any mode: no configuration read (" + files + ")";
    return reading.path + ": " + Count(reading.entries, "entry", "entries") + " read, " +
           std::to_string(reading.refused) + " refused (" + files + ")";
}

int CheckConfiguration(bool boot_any, const std::string &config, const char *bootdir)
{
    CheckOutput output;
    if (chdir(bootdir) < 0) {
        rmp_log(LOG_ERR, "chdir: %m (%s)", bootdir);
        return 1;
    }
    BootFileList files;
    int nfiles = GetBootFiles(files, bootdir);
    if (nfiles == 0)
        return 1;
    ConfigReading reading;
    reading.path = config;
    reading.report = PrintLocated;
    ClientTable clients;
    if (!boot_any && ParseConfig(files, clients, reading) == 0)
        return 1;
    std::printf("%s\n", CheckSummary(reading, boot_any, nfiles, bootdir).c_str());
    return reading.problems + reading.refused + files.ignored > 0 ? 1 : 0;
}

} // namespace rmp
