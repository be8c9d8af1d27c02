// The routing daemon's commands as the client knows them: a fixed table,
// used only for context help and for expanding abbreviated command words.
#pragma once

#include <cstddef>

namespace tarnctl {

struct CommandEntry {
    const char *words;      // the command, words separated by single spaces
    const char *arguments;  // synopsis shown after the words; may be empty
    const char *summary;    // one-line description
    int runnable;           // 1: a command that can be sent; 0: a group's help line
};

extern const CommandEntry command_table[];
extern const size_t command_table_size;

} // namespace tarnctl
