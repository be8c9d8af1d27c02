// Support of the tests that install neighbour entries for real: they run in
// a private network namespace of a death-test child (root needed; skipped
// without it), so the host's own tables are never touched.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// In the child: a failed condition ends it with status 1 and says which.
#define NETNS_CHECK(cond)                                                                          \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "failed: %s (line %d)\n", #cond, __LINE__);                       \
            _exit(1);                                                                              \
        }                                                                                          \
    } while (0)

// Enters a new network namespace and runs the shell commands that build the
// lab there; exits the child (10, 11) when either fails.
inline void enter_netns_lab(const char *setup_commands)
{
    if (unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "unshare failed\n");
        _exit(10);
    }
    if (std::system(setup_commands) != 0) {
        std::fprintf(stderr, "lab set-up failed\n");
        _exit(11);
    }
}

// What `ip -4 neigh show <args>` prints.
inline std::string neigh_show(const char *args = "")
{
    std::string out;
    FILE *p = popen((std::string("ip -4 neigh show ") + args + " 2>&1").c_str(), "r");
    char line[256];
    while (p != nullptr && fgets(line, sizeof line, p) != nullptr)
        out += line;
    if (p != nullptr)
        pclose(p);
    return out;
}

inline struct in_addr netns_addr(const char *text)
{
    struct in_addr a;
    inet_pton(AF_INET, text, &a);
    return a;
}

// Fixture: death tests in threadsafe style, skipped without root.
class NetnsLabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root for a network namespace";
    }
};
