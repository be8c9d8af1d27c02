// The BOOTP server's start-up and receive loop.
#pragma once

int hostcfgd_main(int argc, char **argv);
