#include "ssh/common/checked_alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ssh/common/test_support.h"

namespace {

TEST(Xmalloc, RecallocZeroesNewSpace)
{
    auto *p = static_cast<unsigned char *>(xcalloc(4, 1));
    memset(p, 0xaa, 4);
    p = static_cast<unsigned char *>(xrecallocarray(p, 4, 8, 1));
    EXPECT_EQ(p[3], 0xaa);
    EXPECT_EQ(p[4], 0);
    EXPECT_EQ(p[7], 0);
    free(p);
    char *s;
    EXPECT_EQ(xasprintf(&s, "%d-%s", 5, "x"), 3);
    EXPECT_EQ(take(s), "5-x");
    EXPECT_FATAL(xreallocarray(nullptr, SIZE_MAX / 2, 4), "SIZE_MAX");
    EXPECT_FATAL(xmalloc(0), "zero size");
}

} // namespace
