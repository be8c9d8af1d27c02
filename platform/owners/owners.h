// Owners of the C resources the kit's programs hold: a move-only descriptor
// (unique_fd.h) and unique_ptr aliases for stdio streams, directory
// streams, file-system table streams and malloc'ed memory (pcap and libnet
// handles: capture_owners.h, apart because pcap's header clashes with the
// packet-filter layer's). Each releases its resource exactly once, on every
// path, and a descriptor's close keeps the caller's errno.
#pragma once

#include "platform/owners/unique_fd.h"
// Until every user of the capture owners includes capture_owners.h itself.
#include "platform/owners/capture_owners.h"

#include <dirent.h>
#include <mntent.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

struct file_closer {
    void operator()(FILE *f) const { std::fclose(f); }
};
struct dir_closer {
    void operator()(DIR *d) const { ::closedir(d); }
};
struct mntent_closer {
    void operator()(FILE *f) const { ::endmntent(f); }
};
struct malloc_freer {
    void operator()(void *p) const { std::free(p); }
};

using file_owner = std::unique_ptr<FILE, file_closer>;
using dir_owner = std::unique_ptr<DIR, dir_closer>;
using mntent_owner = std::unique_ptr<FILE, mntent_closer>;   // from setmntent
template <typename T = char>
using malloc_owner = std::unique_ptr<T, malloc_freer>;
