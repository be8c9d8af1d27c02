// The check mode: the boot directory and the configuration file read as the
// server reads them at start, every problem printed, nothing served.
#pragma once

#include "rmp/boot_config.h"

#include <string>

namespace rmp {

// The one-line summary of a check: the entries read and refused, and the
// boot files found (the configuration is not read in boot-any mode).
std::string CheckSummary(const ConfigReading &reading, bool boot_any, int bootfiles, const char *bootdir);

// Changes to bootdir, scans it and, unless boot_any, reads the
// configuration at config.  A problem of a line is printed on standard
// output as "<file>:<line>: <message>", any other message on standard error
// as "rmploader: <message>", the summary on standard output once the
// configuration was read.  Returns the exit status: 1 if anything was
// refused or could not be read, else 0.  Nothing is logged.
int CheckConfiguration(bool boot_any, const std::string &config, const char *bootdir);

} // namespace rmp
