// Sizes of boot files for the replies, found without a status call for
// every reply: within a generation of the file watch (file_watch.h), a
// directory's names are read once, so a name it does not hold costs no
// call, and the status of a file that exists is looked up once.  A change
// to a file, to a directory on its path or to the mounts ends the
// generation, so the next datagram's reply sees it as a status call would.
// Paths the watch cannot stand in for are looked up every time.
#pragma once

// What public_file_size(path) gives (request_handler.h).
long cached_public_size(const char *path);
