// linkprobe from command line to exit status.
#pragma once

int linkprobe_main(int argc, char *argv[]);
