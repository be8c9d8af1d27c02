// Start-up and request loop of the relay.
#pragma once

// Runs the relay; returns only to end the program with the status returned.
int hostcfgrelay_main(int argc, char **argv);
