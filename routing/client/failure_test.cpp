#include "routing/client/failure.h"

#include <gtest/gtest.h>
#include <string>

namespace tarnctl {
namespace {

std::string format(const char *fmt, ...)
{
    char buffer[failure_buffer_size];
    va_list args;
    va_start(args, fmt);
    format_failure(buffer, fmt, args);
    va_end(args);
    return buffer;
}

TEST(FormatFailure, FitsOrIsCut)
{
    EXPECT_EQ(format("Server read error: %s", "Connection reset by peer"),
              "Server read error: Connection reset by peer");
    std::string exact(1023, 'e');
    EXPECT_EQ(format("%s", exact.c_str()), exact);
    std::string over(1024, 'o');
    EXPECT_EQ(format("%s", over.c_str()), std::string(924, 'o') + " ... <too long>");
}

} // namespace
} // namespace tarnctl
