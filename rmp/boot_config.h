// Boot files and the configuration file that says which client may boot
// which of them.
#pragma once

#include "rmp/frame_layout.h"

#include <cstdio>
#include <memory>
#include <string>

namespace rmp {

// Regular files of the boot directory, in directory order, at most
// C_MAXFILE.  The list owns the names.
struct BootFileList {
    char *names[C_MAXFILE] = {};
    int count = 0;
    int ignored = 0;   // regular files left out (beyond C_MAXFILE, or not copied)

    BootFileList() = default;
    BootFileList(const BootFileList &) = delete;
    BootFileList &operator=(const BootFileList &) = delete;
    ~BootFileList();
};

// A configured client and the names it may boot (pointers into the boot
// file list; unused slots nullptr).  A record owns the rest of the table
// behind it.
struct CLIENT {
    uint8_t addr[RMP_ADDRLEN] = {};
    const char *files[C_MAXFILE] = {};
    std::unique_ptr<CLIENT> next;

    CLIENT() = default;
    CLIENT(const CLIENT &) = delete;
    CLIENT &operator=(const CLIENT &) = delete;
    // Releases the records behind this one a record at a time.
    ~CLIENT()
    {
        while (next)
            next = std::move(next->next);
    }
};

// The client table: its newest record, which holds the others.
using ClientTable = std::unique_ptr<CLIENT>;

constexpr size_t C_LINELEN = 1024;   // bytes read per configuration line

// Release the list, then fill it from the regular files (symbolic links
// followed) of the working directory.  dirname is the boot directory, for
// the messages.  Returns the number of files; 0 (logged) if the directory
// cannot be read or holds none.
int GetBootFiles(BootFileList &list, const char *dirname);
void FreeBootFiles(BootFileList &list);

// Parse an address of six ':'-separated groups of at most two hexadecimal
// digits (an empty group is 0).  false if the text is anything else.
bool ParseAddr(const char *text, uint8_t addr[RMP_ADDRLEN]);

// What reading a configuration file found: how many entries (lines that
// name a client) it had, how many of them were refused (left out of the
// table), and every problem of a line, handed to `report` as it is met.
struct ConfigReading {
    std::string path;   // the file, for the locations
    int entries = 0;
    int refused = 0;
    int problems = 0;
    // Receives each problem of a line: the message and the line number.
    // nullptr: ReportToLog.
    void (*report)(const ConfigReading &reading, int line, const std::string &text) = nullptr;
};

// Logs a problem at error priority, located after the message.
void ReportToLog(const ConfigReading &reading, int line, const std::string &text);

// A problem of a line as the log shows it, "<message> (<file>:<line>)", and
// as the check mode prints it, "<file>:<line>: <message>".
std::string LocatedAfter(const std::string &path, int line, const std::string &text);
std::string LocatedBefore(const std::string &path, int line, const std::string &text);

// Read the client table from fp; new records go to the head of clients,
// which must be empty.  Every problem of a line goes to reading.report.
// Returns 1, or 0 if the stream fails before its end.
int ParseConfigStream(FILE *fp, const BootFileList &files, ClientTable &clients, ConfigReading &reading);
// Release the table, then read it from the file at reading.path; 0
// (logged) if the file cannot be opened or read.
int ParseConfig(const BootFileList &files, ClientTable &clients, ConfigReading &reading);
// First client with this address, or nullptr.
const CLIENT *FindClient(const CLIENT *clients, const uint8_t *addr);

// Names offered to the sender of a frame from addr: in boot-any mode the
// whole boot file list, otherwise the configured client's own names;
// nullptr when the table has no such client.
FileList OfferedFiles(bool boot_any, const BootFileList &bootfiles, const CLIENT *clients, const uint8_t *addr);

} // namespace rmp
