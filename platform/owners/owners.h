// Owners of the C resources the kit's programs hold: a move-only descriptor
// and unique_ptr aliases for stdio streams, directory streams, pcap and
// libnet handles and malloc'ed memory. Each releases its resource exactly
// once, on every path, and a descriptor's close keeps the caller's errno.
#pragma once

#include <dirent.h>
#include <libnet.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;
    unique_fd(unique_fd &&other) noexcept : fd_(other.release()) {}
    unique_fd &operator=(unique_fd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~unique_fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Gives up ownership: the caller closes the descriptor.
    int release() { return std::exchange(fd_, -1); }

    // Closes the descriptor held (if any) and takes fd.
    void reset(int fd = -1)
    {
        int old = std::exchange(fd_, fd);
        if (old >= 0 && old != fd) {
            int saved = errno;
            ::close(old);
            errno = saved;
        }
    }

private:
    int fd_ = -1;
};

struct file_closer {
    void operator()(FILE *f) const { std::fclose(f); }
};
struct dir_closer {
    void operator()(DIR *d) const { ::closedir(d); }
};
struct pcap_closer {
    void operator()(pcap_t *p) const { pcap_close(p); }
};
struct libnet_closer {
    void operator()(libnet_t *l) const { libnet_destroy(l); }
};
struct malloc_freer {
    void operator()(void *p) const { std::free(p); }
};

using file_owner = std::unique_ptr<FILE, file_closer>;
using dir_owner = std::unique_ptr<DIR, dir_closer>;
using pcap_owner = std::unique_ptr<pcap_t, pcap_closer>;
using libnet_owner = std::unique_ptr<libnet_t, libnet_closer>;
template <typename T = char>
using malloc_owner = std::unique_ptr<T, malloc_freer>;
