// Layout of a buffer, shared by the buffer sources only.
#pragma once

#include <cstddef>

struct sshbuf {
    unsigned char *d;        // writable storage (nullptr for a read-only view)
    const unsigned char *cd; // storage for reading
    size_t off;              // first unread byte
    size_t size;             // end of the data
    size_t max_size;         // the buffer never holds more than this
    size_t alloc;            // bytes allocated at d
    int readonly;            // a view of memory owned elsewhere
    int owner_freed;         // sshbuf_free was called (views may remain)
    unsigned refcount;       // 1 + number of views made from this buffer
    struct sshbuf *parent;   // buffer this view was made from, if any
};
