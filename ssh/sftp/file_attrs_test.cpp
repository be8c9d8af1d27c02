#include "ssh/sftp/file_attrs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssh/common/sshbuf.h"

namespace {

std::vector<unsigned char> bytes(struct sshbuf *b)
{
    return std::vector<unsigned char>(sshbuf_ptr(b), sshbuf_ptr(b) + sshbuf_len(b));
}

struct EncodeCase {
    uint32_t flags;
    std::vector<unsigned char> wire;
};

TEST(FileAttrs, EncodesOnlyPresentFieldsInWireOrder)
{
    file_attrs a{};
    a.size = 0x0102030405060708ull;
    a.uid = 1000;
    a.gid = 100;
    a.perm = 0100644;
    a.atime = 0x11111111;
    a.mtime = 0x22222222;
    const EncodeCase cases[] = {
        {0x0, {0, 0, 0, 0}},
        {0x4, {0, 0, 0, 4, 0, 0, 0x81, 0xa4}},
        {0x1, {0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8}},
        {0x2, {0, 0, 0, 2, 0, 0, 3, 0xe8, 0, 0, 0, 100}},
        {0x8, {0, 0, 0, 8, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22}},
        {0xf, {0, 0, 0, 0xf, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 3, 0xe8, 0, 0, 0, 100, 0, 0, 0x81, 0xa4,
               0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22}},
        // The extended bit is carried in the flags, its pairs never sent.
        {0x80000004, {0x80, 0, 0, 4, 0, 0, 0x81, 0xa4}},
    };
    for (const auto &c : cases) {
        a.flags = c.flags;
        struct sshbuf *b = sshbuf_new();
        ASSERT_EQ(encode_attrib(b, &a), 0);
        EXPECT_EQ(bytes(b), c.wire) << std::hex << c.flags;
        // And back: the same record, only present fields set (an encoded
        // extended bit has no pairs behind it, so it does not decode).
        if (c.flags & SSH_FILEXFER_ATTR_EXTENDED) {
            sshbuf_free(b);
            continue;
        }
        file_attrs d;
        ASSERT_EQ(decode_attrib(b, &d), 0);
        EXPECT_EQ(sshbuf_len(b), 0u);
        EXPECT_EQ(d.flags, c.flags);
        EXPECT_EQ(d.size, (c.flags & 1) ? a.size : 0);
        EXPECT_EQ(d.gid, (c.flags & 2) ? a.gid : 0u);
        EXPECT_EQ(d.perm, (c.flags & 4) ? a.perm : 0u);
        EXPECT_EQ(d.mtime, (c.flags & 8) ? a.mtime : 0u);
        sshbuf_free(b);
    }
}

TEST(FileAttrs, ExtendedPairsAreConsumedAndDropped)
{
    struct sshbuf *b = sshbuf_new();
    ASSERT_EQ(sshbuf_put_u32(b, 0x80000000), 0);
    ASSERT_EQ(sshbuf_put_u32(b, 2), 0);
    ASSERT_EQ(sshbuf_put_cstring(b, "acl@x"), 0);
    ASSERT_EQ(sshbuf_put_string(b, "\x00\x01", 2), 0);
    ASSERT_EQ(sshbuf_put_cstring(b, "other"), 0);
    ASSERT_EQ(sshbuf_put_cstring(b, ""), 0);
    ASSERT_EQ(sshbuf_put_u8(b, 0x5a), 0);  // the next field of the request
    file_attrs a;
    ASSERT_EQ(decode_attrib(b, &a), 0);
    EXPECT_EQ(a.flags, 0x80000000u);
    EXPECT_EQ(a.size, 0u);
    EXPECT_EQ(a.perm, 0u);
    ASSERT_EQ(sshbuf_len(b), 1u);
    EXPECT_EQ(*sshbuf_ptr(b), 0x5a);
    sshbuf_free(b);
}

TEST(FileAttrs, TruncatedRecordsReturnTheReadError)
{
    const std::vector<std::vector<unsigned char>> cases = {
        {0, 0},                                 // no full flags word
        {0, 0, 0, 1, 0, 0, 0, 0},               // size cut
        {0, 0, 0, 2, 0, 0, 0, 1},               // gid missing
        {0, 0, 0, 8, 0, 0, 0, 1, 0},            // mtime cut
        {0x80, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9}, // pair type longer than the message
        {0x80, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, // pair data missing
    };
    for (const auto &c : cases) {
        struct sshbuf *b = sshbuf_from(c.data(), c.size());
        file_attrs a;
        EXPECT_LT(decode_attrib(b, &a), 0);
        sshbuf_free(b);
    }
}

TEST(FileAttrs, StatGivesAllFourFields)
{
    struct stat st {};
    st.st_size = 1234;
    st.st_uid = 7;
    st.st_gid = 8;
    st.st_mode = S_IFDIR | 0755;
    st.st_atime = 100;
    st.st_mtime = 200;
    file_attrs a;
    stat_to_attrs(&st, &a);
    EXPECT_EQ(a.flags, 0xfu);
    EXPECT_EQ(a.size, 1234u);
    EXPECT_EQ(a.uid, 7u);
    EXPECT_EQ(a.gid, 8u);
    EXPECT_EQ(a.perm, (uint32_t)(S_IFDIR | 0755));
    EXPECT_EQ(a.atime, 100u);
    EXPECT_EQ(a.mtime, 200u);
}

} // namespace
