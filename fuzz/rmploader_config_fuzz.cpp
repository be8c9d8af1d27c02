// Any configuration file through ParseConfigStream.
#include "platform/owners/owners.h"
#include "rmp/boot_config.h"
#include "rmp/message_log.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace rmp;

namespace {
void quiet(int, const std::string &) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SetLogSink(quiet);
    static BootFileList files;
    if (files.count == 0) {
        const char *names[] = {"SYSBOOT", "SYSBCKUP", "a", "b", "c", "d", "e", "f", "g", "h"};
        for (const char *n : names)
            files.names[files.count++] = strdup(n);
    }
    std::string text(reinterpret_cast<const char *>(data), size);
    file_owner fp(fmemopen(text.data(), text.size() + 1, "r"));
    if (fp == nullptr)
        return 0;
    ClientTable clients;
    ConfigReading reading;
    reading.report = [](const ConfigReading &, int line, const std::string &text) {
        if (line < 1 || text.empty())
            __builtin_trap();
    };
    ParseConfigStream(fp.get(), files, clients, reading);
    if (reading.refused < 0 || reading.refused > reading.entries)
        __builtin_trap();
    for (const CLIENT *c = clients.get(); c != nullptr; c = c->next.get())
        for (const char *f : c->files)
            if (f != nullptr && std::strlen(f) == 0)
                __builtin_trap();
    SetLogSink(nullptr);
    return 0;
}
