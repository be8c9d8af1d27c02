// The file-transfer server: start-up and the input/output loop.
#pragma once

// Runs one session on standard input and output; never returns.
[[noreturn]] void filegate_main(int argc, char **argv);
