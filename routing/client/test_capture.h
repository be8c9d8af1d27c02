// Captures what a function prints to a FILE* as a string, for tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tarnctl {

class Capture {
public:
    Capture() : file_(open_memstream(&data_, &size_)) {}
    ~Capture()
    {
        if (file_)
            std::fclose(file_);
        std::free(data_);
    }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    FILE *file() { return file_; }
    std::string text()
    {
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    char *data_ = nullptr;
    size_t size_ = 0;
    FILE *file_;
};

} // namespace tarnctl
