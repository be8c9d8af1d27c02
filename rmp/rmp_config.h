// Boot files and the configuration file that says which client may boot
// which of them.
#pragma once

#include "rmp/rmp_frame.h"

#include <cstdio>

namespace rmp {

// Regular files of the boot directory, in directory order, at most C_MAXFILE.
struct BootFileList {
    char *names[C_MAXFILE] = {};
    int count = 0;
};

// A configured client and the names it may boot (pointers into the boot
// file list; unused slots nullptr).
struct CLIENT {
    uint8_t addr[RMP_ADDRLEN];
    const char *files[C_MAXFILE];
    CLIENT *next;
};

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

// Read the client table from fp, every message logged; new records go to
// the head of *clients, which must be empty.  Returns 1.
int ParseConfigStream(FILE *fp, const BootFileList &files, CLIENT **clients);
// Release the table, then read it from the file at path; 0 (logged) if the
// file cannot be opened.
int ParseConfig(const char *path, const BootFileList &files, CLIENT **clients);
void FreeClients(CLIENT **clients);
// First client with this address, or nullptr.
const CLIENT *FindClient(const CLIENT *clients, const uint8_t *addr);

} // namespace rmp
