#include "ssh/sftp/request_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssh/common/wire_names.h"

namespace {

TEST(RequestTable, NamesInListingOrder)
{
    std::vector<std::string> names;
    for (const request_handler *h = handlers; h->handler != nullptr; h++)
        names.push_back(h->name);
    std::vector<std::string> extensions;
    for (const request_handler *h = extended_handlers; h->handler != nullptr; h++) {
        names.push_back(h->name);
        extensions.push_back(h->extension);
        EXPECT_EQ(find_extended_request(h->extension), h);
    }
    const std::vector<std::string> want = {"open",    "close",   "read",     "write",        "lstat",   "fstat",
                                           "setstat", "fsetstat", "opendir", "readdir",      "remove",  "mkdir",
                                           "rmdir",   "realpath", "stat",    "rename",       "readlink", "symlink",
                                           "posix-rename", "statvfs", "fstatvfs", "hardlink", "fsync",
                                           "limits", "expand-path", "copy-data", "lsetstat"};
    EXPECT_EQ(names, want);
    // The names clients send: the vendor suffix on all but copy-data.
    const std::vector<std::string> want_ext = {
        "posix-rename" SSH_EXT_SUFFIX, "statvfs" SSH_EXT_SUFFIX, "fstatvfs" SSH_EXT_SUFFIX,
        "hardlink" SSH_EXT_SUFFIX,     "fsync" SSH_EXT_SUFFIX,   "limits" SSH_EXT_SUFFIX,
        "expand-path" SSH_EXT_SUFFIX,  "copy-data",              "lsetstat" SSH_EXT_SUFFIX};
    EXPECT_EQ(extensions, want_ext);
    for (unsigned type = 3; type <= 20; type++)
        ASSERT_NE(find_request(type), nullptr) << type;
    EXPECT_EQ(find_request(1), nullptr);
    EXPECT_EQ(find_request(21), nullptr);
    EXPECT_EQ(find_extended_request("FSYNC" SSH_EXT_SUFFIX), nullptr);
    EXPECT_EQ(find_extended_request("fsync"), nullptr);
    EXPECT_EQ(find_extended_request("copy-data" SSH_EXT_SUFFIX), nullptr);
}

const request_handler *row(const char *name)
{
    for (const request_handler *h = handlers; h->handler != nullptr; h++)
        if (name == std::string(h->name))
            return h;
    for (const request_handler *h = extended_handlers; h->handler != nullptr; h++)
        if (name == std::string(h->name))
            return h;
    return nullptr;
}

TEST(RequestTable, Policy)
{
    const struct {
        int read_only;
        const char *refused;
        const char *permitted;
        const char *request;
        int allowed;
    } cases[] = {
        {0, nullptr, nullptr, "remove", 1},
        {1, nullptr, nullptr, "write", 0},
        {1, nullptr, nullptr, "setstat", 0},
        {1, nullptr, nullptr, "fsetstat", 0},
        {1, nullptr, nullptr, "remove", 0},
        {1, nullptr, nullptr, "mkdir", 0},
        {1, nullptr, nullptr, "rmdir", 0},
        {1, nullptr, nullptr, "rename", 0},
        {1, nullptr, nullptr, "symlink", 0},
        {1, nullptr, nullptr, "posix-rename", 0},
        {1, nullptr, nullptr, "hardlink", 0},
        {1, nullptr, nullptr, "fsync", 0},
        {1, nullptr, nullptr, "open", 1},  // refuses writing opens itself
        {1, nullptr, nullptr, "read", 1},
        {1, nullptr, nullptr, "stat", 1},
        {1, nullptr, nullptr, "statvfs", 1},
        {1, nullptr, nullptr, "copy-data", 0},
        {1, nullptr, nullptr, "lsetstat", 0},
        {1, nullptr, nullptr, "limits", 1},
        {1, nullptr, nullptr, "expand-path", 1},
        {0, "copy-data", nullptr, "copy-data", 0},
        {0, nullptr, "limits,expand-path", "expand-path", 1},
        {0, nullptr, "limits,expand-path", "lsetstat", 0},
        {0, "remove,rmdir", nullptr, "rmdir", 0},
        {0, "remove,rmdir", nullptr, "mkdir", 1},
        {0, "remove", "remove,rename", "remove", 0},  // refused list first
        {0, "remove", "remove,rename", "rename", 1},
        {0, nullptr, "read", "open", 0},
        {0, nullptr, "read", "read", 1},
        {0, nullptr, "posix-rename", "rename", 0},
        {1, nullptr, "write", "write", 0},            // read-only first
        {0, "rea", nullptr, "read", 1},               // names match whole
    };
    for (const auto &c : cases) {
        const request_handler *h = row(c.request);
        ASSERT_NE(h, nullptr) << c.request;
        request_policy p{c.read_only, c.refused, c.permitted};
        EXPECT_EQ(request_allowed(h, &p), c.allowed) << c.request;
    }
}

} // namespace
