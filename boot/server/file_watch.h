// Tells cheaply whether a file the server looks at may have changed since
// it was looked at: the host table before each datagram, the boot files of
// each reply.  One inotify instance watches every directory the looked-at
// paths go through (changes to their entries and to the files in them) and
// each of the files that exists; the mount table is watched as well, since
// mounting over a directory or file of a path changes what it names
// without touching any file.  A watch
// stands in for a status call only where that is sound: no symbolic link
// and no ".." on the path, every directory and the file on a local file
// system (the changes another machine makes to a network file system raise
// no event here).
//
// Any event that concerns a watched path ends the current generation:
// every watch is dropped, and each user finds its generation out of date
// and looks again (and adds its paths again) before it trusts what it
// knows.
#pragma once

#include "platform/owners/owners.h"

#include <sys/stat.h>

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

struct file_watch {
    // What one watch descriptor is for: a file, or a directory and the
    // names in it that paths go on with (any name, where a path ends there).
    struct watched {
        bool file = false;
        bool any_name = false;
        std::unordered_set<std::string> names;
    };
    struct directory {
        int wd;
        dev_t dev;
    };
    unique_fd inotify;                 // none: nothing can be watched
    unique_fd mounts;                  // the mount table, polled for changes
    std::set<std::string> mount_points;        // "id path" of each mount, as last read
    std::unordered_map<int, watched> watches;        // this generation's, by descriptor
    std::unordered_map<std::string, directory> dirs; // directories watched, by path
    std::unordered_set<std::string> files;           // files watched, by path
    bool relative = false;             // a path from the working directory is watched
    uint64_t generation = 1;           // advances when anything may have changed
};

// Makes the inotify instance and opens the mount table; with either
// missing, nothing can be watched.
void file_watch_open(file_watch &w);
// The process's one watch (opened when first asked for).
file_watch &server_file_watch();

// What file_watch_add found.
enum {
    watch_refused = -1,   // the watch cannot stand in for a status call of the path
    watch_missing = 0,    // watched; nothing of that name (ENOENT)
    watch_found = 1,      // watched; the file's status is in *found
};

// Watches what path goes through in the current generation: its
// directories, and the file itself if it exists, each before it is looked
// at, so that a change after the look raises an event.  The file's status
// (what a status call gives, the path holding no link) goes to *found.
int file_watch_add(file_watch &w, const char *path, struct stat *found = nullptr);
// Takes what happened without waiting (one poll); anything ends the
// generation.  Called after each receive.
void file_watch_collect(file_watch &w);
// Drops every watch and begins a new generation.
void file_watch_reset(file_watch &w);
