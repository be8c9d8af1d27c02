#include "ssh/common/sshbuf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ssh/common/owners.h"

namespace {

using Buf = sshbuf_owner;

Buf make() { return Buf(sshbuf_new()); }

std::vector<unsigned char> bytes(const struct sshbuf *b)
{
    return {sshbuf_ptr(b), sshbuf_ptr(b) + sshbuf_len(b)};
}

TEST(Sshbuf, WritersProduceBigEndianWireForm)
{
    Buf b = make();
    ASSERT_EQ(sshbuf_put_u8(b.get(), 0xab), 0);
    ASSERT_EQ(sshbuf_put_u16(b.get(), 0x0102), 0);
    ASSERT_EQ(sshbuf_put_u32(b.get(), 0x03040506), 0);
    ASSERT_EQ(sshbuf_put_u64(b.get(), 0x0708090a0b0c0d0eULL), 0);
    ASSERT_EQ(sshbuf_put_cstring(b.get(), "hi"), 0);
    ASSERT_EQ(sshbuf_put_cstring(b.get(), nullptr), 0);
    Buf inner = make();
    ASSERT_EQ(sshbuf_put(inner.get(), "xyz", 3), 0);
    ASSERT_EQ(sshbuf_put_stringb(b.get(), inner.get()), 0);
    std::vector<unsigned char> want = {0xab, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0, 0, 2, 'h', 'i',
                                       0, 0, 0, 0, 0, 0, 0, 3, 'x', 'y', 'z'};
    EXPECT_EQ(bytes(b.get()), want);
}

TEST(Sshbuf, ReadersRoundTripAndConsume)
{
    Buf b = make();
    ASSERT_EQ(sshbuf_put_u8(b.get(), 7), 0);
    ASSERT_EQ(sshbuf_put_u32(b.get(), 0xdeadbeef), 0);
    ASSERT_EQ(sshbuf_put_u64(b.get(), 1ULL << 40), 0);
    ASSERT_EQ(sshbuf_put_string(b.get(), "a\0b", 3), 0);
    ASSERT_EQ(sshbuf_put_cstring(b.get(), "text"), 0);
    ASSERT_EQ(sshbuf_put_cstring(b.get(), "skipped"), 0);
    ASSERT_EQ(sshbuf_put_cstring(b.get(), "direct"), 0);

    uint8_t u8;
    uint32_t u32;
    uint64_t u64;
    unsigned char *s;
    char *cs;
    size_t len;
    const unsigned char *d;
    EXPECT_EQ(sshbuf_get_u8(b.get(), &u8), 0);
    EXPECT_EQ(u8, 7);
    EXPECT_EQ(sshbuf_get_u32(b.get(), &u32), 0);
    EXPECT_EQ(u32, 0xdeadbeef);
    EXPECT_EQ(sshbuf_get_u64(b.get(), &u64), 0);
    EXPECT_EQ(u64, 1ULL << 40);
    ASSERT_EQ(sshbuf_get_string(b.get(), &s, &len), 0);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(memcmp(s, "a\0b", 4), 0);  // NUL appended
    free(s);
    ASSERT_EQ(sshbuf_get_cstring(b.get(), &cs, &len), 0);
    EXPECT_STREQ(cs, "text");
    free(cs);
    EXPECT_EQ(sshbuf_get_cstring(b.get(), nullptr, nullptr), 0);  // null destination skips
    ASSERT_EQ(sshbuf_get_string_direct(b.get(), &d, &len), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(d), len), "direct");
    EXPECT_EQ(sshbuf_len(b.get()), 0u);
}

// Every reader on a buffer that is too short fails with "incomplete
// message" and consumes nothing.
TEST(Sshbuf, ShortReadsFailWithoutConsuming)
{
    struct Case {
        const char *what;
        std::vector<unsigned char> data;
        int (*read)(struct sshbuf *);
    };
    const Case cases[] = {
        {"u8 of nothing", {}, [](struct sshbuf *b) { return sshbuf_get_u8(b, nullptr); }},
        {"u16 of 1", {1}, [](struct sshbuf *b) { return sshbuf_get_u16(b, nullptr); }},
        {"u32 of 3", {1, 2, 3}, [](struct sshbuf *b) { return sshbuf_get_u32(b, nullptr); }},
        {"u64 of 7", {1, 2, 3, 4, 5, 6, 7}, [](struct sshbuf *b) { return sshbuf_get_u64(b, nullptr); }},
        {"string length only", {0, 0, 0, 5}, [](struct sshbuf *b) { return sshbuf_get_string(b, nullptr, nullptr); }},
        {"string short body", {0, 0, 0, 5, 'a', 'b'},
         [](struct sshbuf *b) { return sshbuf_get_cstring(b, nullptr, nullptr); }},
        {"direct short body", {0, 0, 0, 2, 'a'},
         [](struct sshbuf *b) { return sshbuf_get_string_direct(b, nullptr, nullptr); }},
        {"bignum short", {0, 0, 0, 2, 1}, [](struct sshbuf *b) { return sshbuf_get_bignum2(b, nullptr); }},
        {"raw get", {1, 2}, [](struct sshbuf *b) { return sshbuf_get(b, nullptr, 3); }},
        {"consume", {1, 2}, [](struct sshbuf *b) { return sshbuf_consume(b, 3); }},
    };
    for (const auto &c : cases) {
        struct sshbuf *b = sshbuf_from(c.data.data(), c.data.size());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(c.read(b), SSH_ERR_MESSAGE_INCOMPLETE) << c.what;
        EXPECT_EQ(sshbuf_len(b), c.data.size()) << c.what;
        sshbuf_free(b);
    }
}

TEST(Sshbuf, MalformedStringsAndBignumsAreRefused)
{
    struct Case {
        const char *what;
        std::vector<unsigned char> data;
        int want;
        int (*read)(struct sshbuf *);
    };
    auto get_cstring = [](struct sshbuf *b) { return sshbuf_get_cstring(b, nullptr, nullptr); };
    auto get_bn = [](struct sshbuf *b) {
        BIGNUM *v = nullptr;
        int r = sshbuf_get_bignum2(b, &v);
        BN_free(v);
        return r;
    };
    std::vector<unsigned char> huge_bn = {0, 0, 0x08, 0x02, 0};  // 2050 bytes of value
    huge_bn.resize(4 + 2050, 0x7f);
    const Case cases[] = {
        {"cstring with NUL", {0, 0, 0, 3, 'a', 0, 'b'}, SSH_ERR_INVALID_FORMAT, get_cstring},
        {"length beyond any buffer", {0xff, 0xff, 0xff, 0xff, 1}, SSH_ERR_STRING_TOO_LARGE, get_cstring},
        {"negative bignum", {0, 0, 0, 1, 0x80}, SSH_ERR_BIGNUM_IS_NEGATIVE, get_bn},
        {"oversized bignum", huge_bn, SSH_ERR_BIGNUM_TOO_LARGE, get_bn},
    };
    for (const auto &c : cases) {
        struct sshbuf *b = sshbuf_from(c.data.data(), c.data.size());
        EXPECT_EQ(c.read(b), c.want) << c.what;
        EXPECT_EQ(sshbuf_len(b), c.data.size()) << c.what;
        sshbuf_free(b);
    }
}

TEST(Sshbuf, BignumEncodingAddsSignByteAndDropsLeadingZeros)
{
    Buf b = make();
    const unsigned char high[] = {0x00, 0x00, 0x80, 0x01};
    ASSERT_EQ(sshbuf_put_bignum2_bytes(b.get(), high, sizeof(high)), 0);
    ASSERT_EQ(sshbuf_put_bignum2_bytes(b.get(), high, 2), 0);  // zero: empty string
    std::vector<unsigned char> want = {0, 0, 0, 3, 0, 0x80, 0x01, 0, 0, 0, 0};
    EXPECT_EQ(bytes(b.get()), want);
    BIGNUM *v = nullptr;
    ASSERT_EQ(sshbuf_get_bignum2(b.get(), &v), 0);
    EXPECT_EQ(BN_get_word(v), 0x8001u);
    Buf again = make();
    ASSERT_EQ(sshbuf_put_bignum2(again.get(), v), 0);
    EXPECT_EQ(std::vector<unsigned char>(bytes(again.get())), std::vector<unsigned char>(want.begin(), want.begin() + 7));
    BN_free(v);
}

TEST(Sshbuf, ReserveChecksHonourTheMaximumSize)
{
    Buf b = make();
    EXPECT_EQ(sshbuf_check_reserve(b.get(), SSHBUF_SIZE_MAX), 0);
    EXPECT_EQ(sshbuf_check_reserve(b.get(), SSHBUF_SIZE_MAX + 1), SSH_ERR_NO_BUFFER_SPACE);
    ASSERT_EQ(sshbuf_set_max_size(b.get(), 100), 0);
    ASSERT_EQ(sshbuf_put(b.get(), std::string(60, 'x').data(), 60), 0);
    EXPECT_EQ(sshbuf_check_reserve(b.get(), 40), 0);
    EXPECT_EQ(sshbuf_check_reserve(b.get(), 41), SSH_ERR_NO_BUFFER_SPACE);
    EXPECT_EQ(sshbuf_put(b.get(), std::string(41, 'y').data(), 41), SSH_ERR_NO_BUFFER_SPACE);
    EXPECT_EQ(sshbuf_len(b.get()), 60u);  // a refused write appends nothing
    EXPECT_EQ(sshbuf_put_u32(b.get(), 1), 0);
    EXPECT_EQ(sshbuf_avail(b.get()), 36u);
    // Consuming makes room again.
    ASSERT_EQ(sshbuf_consume(b.get(), 50), 0);
    EXPECT_EQ(sshbuf_check_reserve(b.get(), 86), 0);
    EXPECT_EQ(sshbuf_set_max_size(b.get(), 10), SSH_ERR_NO_BUFFER_SPACE);  // below what it holds
}

TEST(Sshbuf, QueueUseKeepsDataIntactAcrossGrowthAndPacking)
{
    // Append and consume unevenly, as a server's input queue does.
    Buf b = make();
    std::string model;
    unsigned seed = 1;
    for (int round = 0; round < 2000; round++) {
        seed = seed * 1103515245 + 12345;
        size_t add = (seed >> 8) % 5000;
        std::string chunk(add, (char)('a' + round % 26));
        ASSERT_EQ(sshbuf_put(b.get(), chunk.data(), chunk.size()), 0);
        model += chunk;
        size_t take = (seed >> 4) % (model.size() + 1);
        ASSERT_EQ(sshbuf_consume(b.get(), take), 0);
        model.erase(0, take);
        ASSERT_EQ(sshbuf_len(b.get()), model.size());
        ASSERT_EQ(memcmp(sshbuf_ptr(b.get()), model.data(), model.size()), 0) << round;
    }
}

TEST(Sshbuf, ReadOnlyViewsRefuseWritesAndOutliveTheirParentHandle)
{
    const unsigned char blob[] = {0, 0, 0, 1, 'z'};
    struct sshbuf *view = sshbuf_from(blob, sizeof(blob));
    EXPECT_EQ(sshbuf_put_u8(view, 1), SSH_ERR_BUFFER_READ_ONLY);
    EXPECT_EQ(sshbuf_check_reserve(view, 1), SSH_ERR_BUFFER_READ_ONLY);
    EXPECT_EQ(sshbuf_mutable_ptr(view), nullptr);
    sshbuf_reset(view);  // a view just appears empty
    EXPECT_EQ(sshbuf_len(view), 0u);
    sshbuf_free(view);

    struct sshbuf *parent = sshbuf_new();
    ASSERT_EQ(sshbuf_put_cstring(parent, "kept"), 0);
    struct sshbuf *child = sshbuf_fromb(parent);
    EXPECT_EQ(sshbuf_put_u8(parent, 1), SSH_ERR_BUFFER_READ_ONLY);  // frozen while viewed
    sshbuf_free(parent);                                            // storage lives on for the view
    char *s;
    ASSERT_EQ(sshbuf_get_cstring(child, &s, nullptr), 0);
    EXPECT_STREQ(s, "kept");
    free(s);
    sshbuf_free(child);
}

TEST(Sshbuf, AppendingABufferToItselfSurvivesGrowth)
{
    Buf b = make();
    std::string text(200, 'q');
    ASSERT_EQ(sshbuf_put(b.get(), text.data(), text.size()), 0);
    ASSERT_EQ(sshbuf_put_stringb(b.get(), b.get()), 0);  // forces a reallocation
    ASSERT_EQ(sshbuf_len(b.get()), 404u);
    EXPECT_EQ(get_u32(sshbuf_ptr(b.get()) + 200), 200u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(sshbuf_ptr(b.get())) + 204, 200), text);
}

TEST(Sshbuf, RawAccessorsAndFormattedText)
{
    unsigned char p[8];
    put_u32(p, 0x01020304);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[3], 4);
    EXPECT_EQ(PEEK_U32(p), 0x01020304u);
    put_u64(p, 0x1122334455667788ULL);
    EXPECT_EQ(get_u64(p), 0x1122334455667788ULL);
    Buf b = make();
    ASSERT_EQ(sshbuf_putf(b.get(), "%s=%d", "n", 42), 0);
    char *s = sshbuf_dup_string(b.get());
    EXPECT_STREQ(s, "n=42");
    free(s);
}

TEST(Sshbuf, Base64DecodesAndRefusesGarbage)
{
    struct Case {
        const char *text;
        const char *want;  // nullptr: refused
    };
    const Case cases[] = {
        {"aGVsbG8=", "hello"}, {"aGVs\nbG8h", "hello!"}, {"", ""}, {"aGVsbG8", "hello"},
        {"aGV$bG8=", nullptr}, {"aGVsbG8=x", nullptr},   {"a", nullptr},
    };
    for (const auto &c : cases) {
        Buf b = make();
        int r = sshbuf_b64tod(b.get(), c.text);
        if (c.want == nullptr) {
            EXPECT_EQ(r, SSH_ERR_INVALID_FORMAT) << c.text;
            EXPECT_EQ(sshbuf_len(b.get()), 0u) << c.text;
            continue;
        }
        ASSERT_EQ(r, 0) << c.text;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(sshbuf_ptr(b.get())), sshbuf_len(b.get())), c.want);
    }
    char *enc = sshbuf_b64_encode("hello", 5, 0);
    EXPECT_STREQ(enc, "aGVsbG8");
    free(enc);
}

TEST(Ssherr, EveryCodeHasItsOwnText)
{
    EXPECT_STREQ(ssh_err(SSH_ERR_NO_BUFFER_SPACE), "insufficient buffer space");
    EXPECT_EQ(SSH_ERR_NO_BUFFER_SPACE, -9);
    std::vector<std::string> seen;
    for (int code = 0; code >= SSH_ERR_KEY_CORRUPT; code--) {
        std::string text = ssh_err(code);
        if (code == SSH_ERR_SYSTEM_ERROR)
            continue;
        EXPECT_NE(text, "unknown error") << code;
        for (const auto &s : seen)
            EXPECT_NE(s, text) << code;
        seen.push_back(text);
    }
    EXPECT_STREQ(ssh_err(-1000), "unknown error");
}

} // namespace
