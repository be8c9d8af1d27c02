// Reading a small text file (a /proc file, a configuration file) whole.
#pragma once

#include <cstddef>
#include <string>

// Reads `path` into *out, at most `limit` bytes of it.  0, or -1 with errno;
// *out then holds what was read before the failure.
int read_text_file(const char *path, size_t limit, std::string *out);
