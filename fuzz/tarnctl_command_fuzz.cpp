// Any typed line: context help and expansion of its command words. An
// expansion must keep the bytes after the last command word unchanged.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "routing/client/command_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FILE *sink = std::fopen("/dev/null", "w");
    if (!sink)
        return 0;
    std::string line(reinterpret_cast<const char *>(data), size);
    tarnctl::show_context_help(line.data(), line.size(), sink);
    std::optional<std::string> expanded = tarnctl::expand_command(line, sink);
    if (!expanded)
        return 0;
    bool kept = false;
    for (size_t i = 0; i < tarnctl::command_table_size && !kept; i++) {
        std::string_view words = tarnctl::command_table[i].words;
        std::string_view e = *expanded;
        kept = tarnctl::command_table[i].runnable && e.starts_with(words) &&
               std::string_view(line).ends_with(e.substr(words.size()));
    }
    if (!kept)
        __builtin_trap();
    return 0;
}
