// Fixture of the tests that fill the host database from entry texts.
#pragma once

#include "boot/server/host_database.h"
#include "boot/server/host_table_reader.h"
#include "boot/server/tag_eval.h"
#include "boot/server/tag_values.h"
#include "platform/owners/owners.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

// The dump of the whole database, as written to path at time `when`.
inline std::string dump_text(const char *path = "/tmp/d", time_t when = 0)
{
    char *buf = nullptr;
    size_t len = 0;
    file_owner fp(open_memstream(&buf, &len));
    write_host_dump(fp.get(), path, when);
    fp.reset();   // the stream's text is complete once it is closed
    malloc_owner<char> text(buf);
    return std::string(buf, len);
}

// No resolver is ever asked from the tests: names are unknown.
inline bool no_host(const char *, struct in_addr *) { return false; }
inline bool no_ethers(const char *, uint8_t *) { return false; }

struct HostDatabaseTest : testing::Test {
    void SetUp() override
    {
        if (!hw_table)
            init_host_tables();
        clear_host_tables();
        table_lookups = {no_host, no_ethers};
    }
    void TearDown() override { clear_host_tables(); }

    // Parses, completes and inserts one entry as the reader does; null when
    // it was refused (what was logged is in last_log).
    host_entry *add(const std::string &text)
    {
        testing::internal::CaptureStderr();
        host_entry *e = parse_host_entry(text.c_str());
        int r = -1;
        if (e) {
            complete_host_entry(e);
            r = insert_host(e);
        }
        last_log = testing::internal::GetCapturedStderr();
        EXPECT_NE(e, nullptr) << text << ": " << last_log;
        return r == 0 ? e : nullptr;
    }
    std::string last_log;
};
