// Shared by the library's unit tests: fatal errors checked in a child
// process, text handed out by the library taken over by the test, and the
// commands and files of key fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ssh/common/log.h"

// A fatal error in a child process, with its message on standard error.
#define EXPECT_FATAL(stmt, re)                                                                      \
    EXPECT_EXIT(                                                                                    \
        {                                                                                           \
            log_init("test", SYSLOG_LEVEL_INFO, SYSLOG_FACILITY_USER, 1);                          \
            stmt;                                                                                   \
        },                                                                                          \
        ::testing::ExitedWithCode(255), re)

// The text (or "(null)"), freed.
inline std::string take(char *s)
{
    std::string r = s != nullptr ? s : "(null)";
    free(s);
    return r;
}

// What a shell command (ssh-keygen, openssl) writes on standard output.
inline std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// A file's bytes (empty if it cannot be read).
inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// An unencrypted private key file made by ssh-keygen with the arguments
// (type, size, format), its comment naming it, and its .pub beside it.
inline void keygen_file(const std::string &path, const std::string &name, const char *args)
{
    run("ssh-keygen -q -N '' -C 'comment of " + name + "' " + args + " -f " + path + " 2>/dev/null");
}
