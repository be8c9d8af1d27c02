// The boot server process: command line, start-up, main loop, signals and
// shutdown.
#pragma once

namespace rmp {

int rmploader_main(int argc, char **argv);

} // namespace rmp
