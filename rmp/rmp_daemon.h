// The boot server process: command line, start-up, main loop, signals and
// shutdown.
#pragma once

namespace rmp {

int RmpMain(int argc, char **argv);

} // namespace rmp
