#include "ssh/token/text_field.h"

#include <string>

#include <gtest/gtest.h>

TEST(TrimTextField, Cases)
{
    struct {
        std::string field;
        std::string printed;
    } cases[] = {
        {"SoftHSM project     ", "SoftHSM project"},
        {"abc ", "abc"},
        {"abcd", "abc"},       // a full field loses its last byte
        {"    ", " "},         // the first byte stays
        {"a b   ", "a b"},     // inner blanks stay
        {"ab\t  ", "ab\t"},    // only blanks are trimmed
        {"x", "x"},            // one byte: nothing to replace
    };
    for (const auto &c : cases) {
        std::string buf = c.field;
        trim_text_field(reinterpret_cast<unsigned char *>(buf.data()), buf.size());
        EXPECT_EQ(std::string(buf.c_str()), c.printed) << "field <" << c.field << ">";
    }
}
