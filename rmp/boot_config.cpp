#include "rmp/boot_config.h"

#include "platform/owners/owners.h"
#include "rmp/message_log.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <syslog.h>

namespace rmp {

namespace {

// A copy of a name, or nullptr (logged).
char *NewStr(const char *str)
{
    char *copy = strdup(str);
    if (copy == nullptr)
        rmp_log(LOG_ERR, "NewStr: out of memory (%s)", str);
    return copy;
}

std::unique_ptr<CLIENT> NewClient(const uint8_t *addr)
{
    std::unique_ptr<CLIENT> client(new (std::nothrow) CLIENT);
    if (client == nullptr) {
        rmp_log(LOG_ERR, "NewClient: out of memory (%s)", MacString(addr));
        return nullptr;
    }
    std::memcpy(client->addr, addr, RMP_ADDRLEN);
    return client;
}

int hexval(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

const char *find_file(const BootFileList &files, const char *name)
{
    for (int i = 0; i < files.count; i++)
        if (files.names[i] != nullptr && std::strcmp(files.names[i], name) == 0)
            return files.names[i];
    return nullptr;
}

const char SEPARATORS[] = " \t\n\r\f\v,";

// Hands one problem of a line to the reading's report.
__attribute__((format(printf, 3, 4))) void Problem(ConfigReading &reading, int line, const char *fmt, ...)
{
    char text[C_LINELEN + 64];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    reading.problems++;
    (reading.report != nullptr ? reading.report : ReportToLog)(reading, line, text);
}

} // namespace

BootFileList::~BootFileList() { FreeBootFiles(*this); }

void FreeBootFiles(BootFileList &list)
{
    for (auto &name : list.names) {
        std::free(name);
        name = nullptr;
    }
    list.count = 0;
    list.ignored = 0;
}

int GetBootFiles(BootFileList &list, const char *dirname)
{
    FreeBootFiles(list);
    dir_owner dir(opendir("."));
    if (dir == nullptr) {
        rmp_log(LOG_ERR, "GetBootFiles: can't open directory (%s)\n", dirname);
        return 0;
    }
    while (struct dirent *dp = readdir(dir.get())) {
        struct stat st;
        if (stat(dp->d_name, &st) < 0 || !S_ISREG(st.st_mode))
            continue;
        if (list.count == C_MAXFILE) {
            rmp_log(LOG_ERR, "GetBootFiles: too many boot files (%s ignored)", dp->d_name);
            list.ignored++;
            continue;
        }
        if (char *name = NewStr(dp->d_name))
            list.names[list.count++] = name;
        else
            list.ignored++;
    }
    if (list.count == 0) {
        rmp_log(LOG_ERR, "GetBootFiles: no boot files (%s)\n", dirname);
        return 0;
    }
    return list.count;
}

bool ParseAddr(const char *text, uint8_t addr[RMP_ADDRLEN])
{
    const char *p = text;
    for (size_t group = 0; group < RMP_ADDRLEN; group++) {
        int value = 0, digits = 0;
        for (int v; (v = hexval(*p)) >= 0; p++) {
            if (++digits > 2)
                return false;
            value = value * 16 + v;
        }
        addr[group] = static_cast<uint8_t>(value);
        if (group + 1 < RMP_ADDRLEN) {
            if (*p != ':')
                return false;
            p++;
        }
    }
    return *p == '\0';
}

std::string LocatedAfter(const std::string &path, int line, const std::string &text)
{
    return text + " (" + path + ":" + std::to_string(line) + ")";
}

std::string LocatedBefore(const std::string &path, int line, const std::string &text)
{
    return path + ":" + std::to_string(line) + ": " + text;
}

void ReportToLog(const ConfigReading &reading, int line, const std::string &text)
{
    rmp_log(LOG_ERR, "%s", LocatedAfter(reading.path, line, text).c_str());
}

int ParseConfigStream(FILE *fp, const BootFileList &files, ClientTable &clients, ConfigReading &reading)
{
    char line[C_LINELEN];
    int linecnt = 0;
    while (std::fgets(line, sizeof line, fp) != nullptr) {
        linecnt++;
        if (line[0] == '#' || line[0] == '\n' || line[0] == '\0')
            continue;
        if (char *hash = std::strchr(line, '#'))
            *hash = '\0';

        char *save = nullptr;
        char *tok = strtok_r(line, SEPARATORS, &save);
        if (tok == nullptr)
            continue;
        reading.entries++;
        uint8_t addr[RMP_ADDRLEN];
        if (!ParseAddr(tok, addr)) {
            Problem(reading, linecnt, "ParseConfig: line %d: can't parse <%s>", linecnt, tok);
            reading.refused++;
            continue;
        }
        std::unique_ptr<CLIENT> client = NewClient(addr);
        if (client == nullptr) {
            reading.refused++;
            continue;
        }

        tok = strtok_r(nullptr, SEPARATORS, &save);
        if (tok == nullptr) {
            // No names: every boot file.
            for (int i = 0; i < files.count && i < C_MAXFILE; i++)
                client->files[i] = files.names[i];
        } else {
            int accepted = 0;
            for (; tok != nullptr; tok = strtok_r(nullptr, SEPARATORS, &save)) {
                const char *name = find_file(files, tok);
                if (name == nullptr)
                    Problem(reading, linecnt, "ParseConfig: line %d: no boot file (%s)", linecnt, tok);
                else if (accepted == C_MAXFILE)
                    Problem(reading, linecnt, "ParseConfig: line %d: too many boot files (%s)", linecnt, tok);
                else
                    client->files[accepted++] = name;
            }
            if (accepted == 0) {
                reading.refused++;
                continue;
            }
        }
        client->next = std::move(clients);
        clients = std::move(client);
    }
    return std::ferror(fp) ? 0 : 1;
}

int ParseConfig(const BootFileList &files, ClientTable &clients, ConfigReading &reading)
{
    clients.reset();
    const char *path = reading.path.c_str();
    file_owner fp(std::fopen(path, "r"));
    // A file that opens but cannot be read (a directory, say) is refused
    // alike: an empty table read from it would look like success.
    if (fp == nullptr || ParseConfigStream(fp.get(), files, clients, reading) == 0) {
        clients.reset();
        rmp_log(LOG_ERR, "ParseConfig: can't open config file (%s)", path);
        return 0;
    }
    return 1;
}

const CLIENT *FindClient(const CLIENT *clients, const uint8_t *addr)
{
    for (const CLIENT *c = clients; c != nullptr; c = c->next.get())
        if (std::memcmp(c->addr, addr, RMP_ADDRLEN) == 0)
            return c;
    return nullptr;
}

FileList OfferedFiles(bool boot_any, const BootFileList &bootfiles, const CLIENT *clients, const uint8_t *addr)
{
    if (boot_any)
        return bootfiles.names;
    const CLIENT *client = FindClient(clients, addr);
    return client != nullptr ? client->files : nullptr;
}

} // namespace rmp
